#pragma once
// What the model needs of the App Store Connect API without knowing the service: the configured
// origin and the team's token through a provider that the service registers. The network access
// point is core/Network.h.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Apple::ApiAccess {

struct Authorization {
    QString bearerToken;
};

// Answers the current token of the developer team, or nothing when the team cannot be authorised
// (no stored credentials, no token could be signed).
using TokenProvider = std::function<std::optional<QString>(const QString& teamId)>;
void SetTokenProvider(TokenProvider provider);

// The team's authorisation through the registered provider; nothing when no provider is
// registered, the team identifier is empty or the provider has no token.
std::optional<Authorization> Authorize(const QString& teamId);

// Whether API credentials are stored for the team (the profile tooltip asks); false until the
// service registers its check.
using CredentialsCheck = std::function<bool(const QString& teamId)>;
void SetCredentialsCheck(CredentialsCheck check);
bool HasCredentials(const QString& teamId);

// https://api.appstoreconnect.apple.com, or the address in CVT_ASC_BASE_URL (tests: loopback http).
QUrl ApiBaseUrl();

// True when the link's scheme, host and port equal the configured origin's, and that origin is
// https (or http on a loopback host). Tokens are sent to no other link.
bool IsApiUrl(const QUrl& url);

// The refresh under way: every request of the API is tagged with it when it leaves, and an answer
// whose tag is no longer current belongs to a view that is gone and is dropped unread. NewRefresh
// starts another one and answers its tag.
quint64 CurrentRefresh();
quint64 NewRefresh();

}  // namespace Apple::ApiAccess
