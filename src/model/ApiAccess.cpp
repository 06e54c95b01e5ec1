/*
 * Keeps the registered token provider, the credentials check and the refresh counter as state of
 * the whole process, and decides which links count as the API's. The service registers its two
 * functions first; until then requests for authorisation get nullopt. The base address is read
 * from the environment on each call, so IsApiUrl follows a change at once.
 */
#include "ApiAccess.h"

#include "core/UrlRules.h"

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

quint64 gRefresh = 0;
}  // namespace

void SetTokenProvider(TokenProvider provider) {
    Provider() = std::move(provider);
}

void WhenAuthorized(const QString& teamId, QObject* context, std::function<void(std::optional<Authorization>)> then) {
    // Here the callback runs before WhenAuthorized returns, so callers must be ready for it.
    if (teamId.isEmpty() || !Provider()) {
        then(std::nullopt);
        return;
    }
    Provider()(teamId, context, [then = std::move(then)](const std::optional<QString>& token) {
        if (!token || token->isEmpty())
            then(std::nullopt);
        else
            then(Authorization{*token});
    });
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
    // A link carrying a user name or password is refused even when its origin matches.
    return Core::IsSameOrigin(url, base) && url.userInfo().isEmpty();
}

quint64 CurrentRefresh() {
    return gRefresh;
}

quint64 NewRefresh() {
    return ++gRefresh;
}

}  // namespace Apple::ApiAccess
