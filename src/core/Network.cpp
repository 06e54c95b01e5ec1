#include "core/Network.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Core {

namespace {
constexpr int kRequestDeadlineMs = 60 * 1000;
constexpr int kListDeadlineMs = 5 * 60 * 1000;
// Set on a reply that its deadline ended, or that brought more than its cap, so its handler can
// tell these from other aborts.
constexpr const char* kDeadlinePassed = "cvtDeadlinePassed";
constexpr const char* kTooLarge = "cvtBodyTooLarge";
// The caps CapBody gave the reply: for an error status and for a success.
constexpr const char* kErrorCap = "cvtErrorCap";
constexpr const char* kSuccessCap = "cvtSuccessCap";
// The body CapBody holds for the reply.
constexpr const char* kHeld = "cvtHeldBody";
int gRequestDeadlineMs = 0;

// The cap CapBody gave the reply for its status; below 0 when it has none, or before the status is
// known.
qint64 CapOf(const QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return -1;
    const QVariant cap = reply->property(status.toInt() >= 200 && status.toInt() <= 299 ? kSuccessCap : kErrorCap);
    return cap.isValid() ? cap.toLongLong() : -1;
}

// Whether size bytes are past the cap of the reply's status; false before the status is known.
bool Exceeds(const QNetworkReply* reply, qint64 size) {
    const qint64 cap = CapOf(reply);
    return cap >= 0 && size > cap;
}

// A 401 or 407 whose status has come: Qt's HTTP layer has read all of it, and its own error for it
// follows at once.
bool FinishesByItself(const QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status == 401 || status == 407;
}

// What CapBody has taken of a reply's body.
class HeldBody : public QObject {
public:
    using QObject::QObject;
    QByteArrayList pieces;
    qint64 size = 0;
};

HeldBody* HeldOf(const QNetworkReply* reply) {
    return static_cast<HeldBody*>(reply->property(kHeld).value<QObject*>());
}

qint64 HeldSize(const QNetworkReply* reply) {
    const HeldBody* held = HeldOf(reply);
    return held ? held->size : 0;
}

// Whether the body is past its cap: by what was announced, what has arrived, or what is held and
// waits to be read (a compressed body grows as it is unpacked).
bool PastCap(const QNetworkReply* reply, qint64 received) {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 size = std::max({received, HeldSize(reply) + reply->bytesAvailable(),
                                  announced.isValid() ? announced.toLongLong() : 0});
    return Exceeds(reply, size);
}

// The most of one body held at once (Testing).
qint64 gLargestBodyHeld = 0;

int MillisecondsFrom(const char* variable, int fallback) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue(variable, &ok);
    return ok && ms > 0 ? ms : fallback;
}
}  // namespace

QNetworkAccessManager& Network() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m->setTransferTimeout(60000);
        return m;
    }();
    return *manager;
}

int RequestDeadlineMs() {
    return gRequestDeadlineMs > 0 ? gRequestDeadlineMs : MillisecondsFrom("CVT_REQUEST_DEADLINE_MS", kRequestDeadlineMs);
}

void SetRequestDeadlineMs(int ms) {
    gRequestDeadlineMs = std::max(ms, 0);
}

int ListDeadlineMs() {
    return MillisecondsFrom("CVT_LIST_DEADLINE_MS", kListDeadlineMs);
}

void StartDeadline(QNetworkReply* reply) {
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply] {
        if (reply->isFinished() || FinishesByItself(reply)) return;
        reply->setProperty(kDeadlinePassed, true);
        Abort(reply);
    });
    QObject::connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
    deadline->start(RequestDeadlineMs());
}

bool DeadlinePassed(const QNetworkReply* reply) {
    return reply && reply->property(kDeadlinePassed).toBool();
}

void CapBody(QNetworkReply* reply, qint64 errorCap, qint64 successCap) {
    reply->setProperty(kErrorCap, errorCap);
    reply->setProperty(kSuccessCap, successCap);
    auto* held = new HeldBody(reply);
    reply->setProperty(kHeld, QVariant::fromValue<QObject*>(held));
    // What Qt buffers of the body before it is read, for every status. A 401 or 407 comes whole from
    // Qt's HTTP layer, which reads it to answer a challenge: without a limit set before the status is
    // known, all of it would reach the reply at once. Qt hands over at least half of the limit then,
    // so twice the error's cap lets a body within it come whole and one past it be seen as such.
    if (errorCap >= 0) reply->setReadBufferSize(2 * (errorCap + 1));
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (PastCap(reply, 0)) RefuseBody(reply);
    });
    // The body is taken as it arrives, a piece at a time: Qt's HTTP thread passes more on only once
    // what it passed is read (a reply left whole in its buffer can stall there short of its end),
    // and pieces joined only when the body is read keep each event short.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, held] {
        if (reply->property(kTooLarge).toBool()) return;
        if (PastCap(reply, 0)) {
            RefuseBody(reply);
            return;
        }
        QByteArray piece = reply->read(reply->bytesAvailable());
        held->size += piece.size();
        held->pieces.append(std::move(piece));
        gLargestBodyHeld = std::max(gLargestBodyHeld, held->size);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (PastCap(reply, received)) RefuseBody(reply);
    });
}

bool BodyTooLarge(const QNetworkReply* reply) {
    // A body that came whole at once (one that ends where the connection does) is only seen at the end.
    return reply && (reply->property(kTooLarge).toBool() || Exceeds(reply, HeldSize(reply) + reply->bytesAvailable()));
}

QByteArrayList TakeBody(QNetworkReply* reply) {
    if (BodyTooLarge(reply)) return {};
    QByteArrayList pieces;
    if (HeldBody* held = HeldOf(reply)) {
        pieces = std::exchange(held->pieces, {});
        held->size = 0;
    }
    if (reply->bytesAvailable() > 0) pieces.append(reply->readAll());
    return pieces;
}

QByteArray Joined(const QByteArrayList& pieces) {
    return pieces.size() == 1 ? pieces.front() : pieces.join();
}

void RefuseBody(QNetworkReply* reply) {
    reply->setProperty(kTooLarge, true);
    if (HeldBody* held = HeldOf(reply)) {
        held->pieces.clear();
        held->size = 0;
    }
    Abort(reply);
}

void Abort(QNetworkReply* reply) {
    if (!reply || reply->isFinished() || FinishesByItself(reply)) return;
    reply->abort();
    // What Qt's HTTP thread had passed on for the reply before it learnt of the abort (its data, and
    // for an error status its own error) would only meet a reply that has finished, and Qt warns
    // of an error reported twice.
    QCoreApplication::removePostedEvents(reply, QEvent::MetaCall);
}

void WithoutQtAuthentication(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
}

bool ConnectionFailed(const QNetworkReply* reply) {
    // The network and proxy errors, and those of the protocol; the content and server errors
    // (2xx and 4xx codes of the enum) only stand for the server's own status.
    const int error = reply ? int(reply->error()) : 0;
    return (error > 0 && error < 200) || (error >= 300 && error < 400);
}

namespace Testing {
qint64 TakeLargestBodyHeld() {
    return std::exchange(gLargestBodyHeld, 0);
}
}  // namespace Testing

}  // namespace Core
