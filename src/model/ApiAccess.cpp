#include "ApiAccess.h"

#include "core/UrlRules.h"

#include <QNetworkReply>
#include <QTimer>

namespace Apple::ApiAccess {

namespace {
TokenProvider& Provider() {
    static TokenProvider provider;
    return provider;
}
CredentialsCheck& Check() {
    static CredentialsCheck check;
    return check;
}

constexpr int kRequestDeadlineMs = 60 * 1000;
constexpr const char* kDeadlinePassed = "cvtDeadlinePassed";
int gRequestDeadlineMs = kRequestDeadlineMs;
quint64 gRefresh = 0;
}  // namespace

void SetTokenProvider(TokenProvider provider) {
    Provider() = std::move(provider);
}

std::optional<Authorization> Authorize(const QString& teamId) {
    if (teamId.isEmpty() || !Provider()) return std::nullopt;
    const std::optional<QString> token = Provider()(teamId);
    if (!token || token->isEmpty()) return std::nullopt;
    return Authorization{*token};
}

void SetCredentialsCheck(CredentialsCheck check) {
    Check() = std::move(check);
}

bool HasCredentials(const QString& teamId) {
    return Check() && Check()(teamId);
}

QUrl ApiBaseUrl() {
    const QString overridden = qEnvironmentVariable("CVT_ASC_BASE_URL");
    return QUrl(overridden.isEmpty() ? QStringLiteral("https://api.appstoreconnect.apple.com") : overridden);
}

bool IsApiUrl(const QUrl& url) {
    const QUrl base = ApiBaseUrl();
    if (!url.isValid() || url.host().isEmpty() || !Core::IsSecureOrLoopback(base)) return false;
    return Core::IsSameOrigin(url, base) && url.userInfo().isEmpty();
}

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

quint64 CurrentRefresh() {
    return gRefresh;
}

quint64 NewRefresh() {
    return ++gRefresh;
}

}  // namespace Apple::ApiAccess
