#pragma once
// What the model needs of the App Store Connect API without knowing the service: the configured
// origin and the team's token through a provider that the service registers. The network access
// point is core/Network.h.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace Apple::ApiAccess {

struct Authorization {
    QString bearerToken;
};

// Calls `then` with the developer team's current token once it is at hand: at once when it is,
// else as an event of the loop (a token that must be signed first is signed while the loop runs);
// with nullopt when the team cannot be authorised (no stored credentials). Nothing is called once
// context has gone. May raise when the team's token source cannot be made.
using TokenProvider = std::function<void(const QString& teamId, QObject* context,
                                         std::function<void(std::optional<QString> token)> then)>;
void SetTokenProvider(TokenProvider provider);

// The team's authorisation through the registered provider, handed to `then` as the provider hands
// the token; nullopt, at once, when no provider is registered or the team identifier is empty, and
// nullopt when the provider has no token (or an empty one). Raises what the provider raises.
void WhenAuthorized(const QString& teamId, QObject* context, std::function<void(std::optional<Authorization>)> then);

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
