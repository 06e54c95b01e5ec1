#pragma once
// The process's one network access point, shared by the App Store Connect client and the updater,
// and the deadline every request of theirs has.

#include <QNetworkAccessManager>

class QNetworkReply;

namespace Core {

// The process's network access manager; it follows no redirects, so a header never travels to
// another host.
QNetworkAccessManager& Network();

// How long a request to the API or the update server may take from its start to its last byte:
// 60 seconds, or what SetRequestDeadlineMs set (tests shorten it; 0 or less restores 60 s). A server
// that trickles its answer cannot hold a request longer than this.
int RequestDeadlineMs();
void SetRequestDeadlineMs(int ms);

// Gives the reply its deadline: when it has not finished by then, it is aborted and DeadlinePassed
// answers true for it.
void StartDeadline(QNetworkReply* reply);
bool DeadlinePassed(const QNetworkReply* reply);

}  // namespace Core
