#include "ApiAccess.h"

#include <QHostAddress>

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

bool IsLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int DefaultPort(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}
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
    if (!url.isValid() || !base.isValid() || url.host().isEmpty()) return false;
    const QString scheme = base.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    if (!secure && !(scheme == QLatin1String("http") && IsLoopbackHost(base.host()))) return false;
    return url.scheme().compare(scheme, Qt::CaseInsensitive) == 0 &&
           url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && DefaultPort(url) == DefaultPort(base) &&
           url.userInfo().isEmpty();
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

}  // namespace Apple::ApiAccess
