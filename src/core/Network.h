#pragma once
// The process's one network access point, shared by the App Store Connect client and the updater,
// the deadlines every request of theirs has, and the caps on what a reply may hold.

#include <QNetworkAccessManager>

class QNetworkReply;

namespace Core {

// The process's network access manager; it follows no redirects, so a header never travels to
// another host.
QNetworkAccessManager& Network();

// How long a request to the API or the update server may take from its start to its last byte:
// 60 seconds, or the milliseconds in CVT_REQUEST_DEADLINE_MS, or what SetRequestDeadlineMs set
// (tests shorten it; 0 or less lets the others decide again). A server that trickles its answer
// cannot hold a request longer than this.
int RequestDeadlineMs();
void SetRequestDeadlineMs(int ms);

// How long the App Store Connect lists of one refresh may take together, from the refresh's start:
// 5 minutes, or the milliseconds in CVT_LIST_DEADLINE_MS. Pages that each come in time cannot hold
// a refresh longer than this.
int ListDeadlineMs();

// Gives the reply its deadline: when it has not finished by then, it is aborted and DeadlinePassed
// answers true for it.
void StartDeadline(QNetworkReply* reply);
bool DeadlinePassed(const QNetworkReply* reply);

// What an error document, or a small reply such as a list of ids, may hold: far beyond any real one.
inline constexpr qint64 kSmallReplyCap = 1024 * 1024;

// Caps the reply's body by its status: errorCap bytes for a status outside 200-299, successCap for
// one inside (below 0: no cap). Once more is announced or has arrived, the reply is aborted and
// BodyTooLarge answers true for it.
void CapBody(QNetworkReply* reply, qint64 errorCap, qint64 successCap = -1);
bool BodyTooLarge(const QNetworkReply* reply);

// Whether the connection failed under the reply (closed early, reset, refused, a TLS or protocol
// failure), as against an HTTP status of the server's: what came may then be cut short, even when
// it has a status and reads as a whole document.
bool ConnectionFailed(const QNetworkReply* reply);

}  // namespace Core
