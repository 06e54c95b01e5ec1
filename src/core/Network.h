#pragma once
// The process's one network access point, shared by the App Store Connect client and the updater,
// the deadlines every request of theirs has, and the caps on what a reply may hold.

#include <QByteArray>
#include <QByteArrayList>
#include <QNetworkAccessManager>

class QNetworkReply;
class QNetworkRequest;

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
// one inside (below 0: no cap). The body is taken in as it arrives, so that Qt holds no more than
// about twice errorCap bytes of it at any time; TakeBody hands it over. Once more is announced or
// has arrived, what came is dropped, the reply is ended (Abort) and BodyTooLarge answers true for
// it. Call it right after the request is made, before Qt's HTTP thread starts on it.
void CapBody(QNetworkReply* reply, qint64 errorCap, qint64 successCap = -1);
bool BodyTooLarge(const QNetworkReply* reply);
// The body of a capped reply that has come so far (all of it, once the reply has finished), taken
// out of it in the pieces it came in; nothing when it is past its cap.
QByteArrayList TakeBody(QNetworkReply* reply);
// The pieces as one array: a copy of them all, which for a large body is made beside the loop.
QByteArray Joined(const QByteArrayList& pieces);
// Marks the reply's body as past its cap, drops what came of it and ends the reply.
void RefuseBody(QNetworkReply* reply);

// Ends the reply as cancelled, unless it has finished or Qt finishes it by itself: a 401 or 407
// reply, which Qt's HTTP layer passes on only once it has read the whole body, with its own error
// right behind (aborting it then makes Qt report an error twice). What Qt had queued for the
// reply goes with it.
void Abort(QNetworkReply* reply);

// The request without Qt's own handling of a 401 or 407: no credentials of Qt's cache go with it,
// so Qt never sends it again; a 401 is the application's to read.
void WithoutQtAuthentication(QNetworkRequest& request);

// Whether the connection failed under the reply (closed early, reset, refused, a TLS or protocol
// failure), as against an HTTP status of the server's: what came may then be cut short, even when
// it has a status and reads as a whole document.
bool ConnectionFailed(const QNetworkReply* reply);

namespace Testing {
// The most of one capped body held at once since the last call, in bytes.
qint64 TakeLargestBodyHeld();
}  // namespace Testing

}  // namespace Core
