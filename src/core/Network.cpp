#include "core/Network.h"

#include <QNetworkReply>
#include <QTimer>

namespace Core {

namespace {
constexpr int kRequestDeadlineMs = 60 * 1000;
// Set on a reply that its deadline ended, so its handler can tell a timeout from other aborts.
constexpr const char* kDeadlinePassed = "cvtDeadlinePassed";
int gRequestDeadlineMs = kRequestDeadlineMs;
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
    return gRequestDeadlineMs;
}

void SetRequestDeadlineMs(int ms) {
    gRequestDeadlineMs = ms > 0 ? ms : kRequestDeadlineMs;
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
    deadline->start(gRequestDeadlineMs);
}

bool DeadlinePassed(const QNetworkReply* reply) {
    return reply && reply->property(kDeadlinePassed).toBool();
}

}  // namespace Core
