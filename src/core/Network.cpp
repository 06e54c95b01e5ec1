#include "core/Network.h"

#include <QNetworkReply>
#include <QTimer>

#include <algorithm>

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
        if (reply->isFinished()) return;
        reply->setProperty(kDeadlinePassed, true);
        reply->abort();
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
    const auto check = [reply](qint64 received) {
        if (reply->property(kTooLarge).toBool()) return;
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // What is buffered counts too: a compressed body grows as it is unpacked.
        const qint64 size = std::max({received, reply->bytesAvailable(), announced.isValid() ? announced.toLongLong() : 0});
        if (!Exceeds(reply, size)) return;
        reply->setProperty(kTooLarge, true);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        // Once the status tells the cap, the network is read no further than just past it: what
        // arrives beyond would only wait in memory for the abort.
        if (const qint64 cap = CapOf(reply); cap >= 0) reply->setReadBufferSize(cap + 1);
        check(0);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [check](qint64 received, qint64) { check(received); });
}

bool BodyTooLarge(const QNetworkReply* reply) {
    // A body that came whole at once (one that ends where the connection does) is only seen at the end.
    return reply && (reply->property(kTooLarge).toBool() || Exceeds(reply, reply->bytesAvailable()));
}

bool ConnectionFailed(const QNetworkReply* reply) {
    // The network and proxy errors, and those of the protocol; the content and server errors
    // (2xx and 4xx codes of the enum) only stand for the server's own status.
    const int error = reply ? int(reply->error()) : 0;
    return (error > 0 && error < 200) || (error >= 300 && error < 400);
}

}  // namespace Core
