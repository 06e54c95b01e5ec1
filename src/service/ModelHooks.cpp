#include "ModelHooks.h"

#include "AppleJWT.h"
#include "PrefsCreds.h"

#include "model/ApiAccess.h"

namespace Apple::ModelHooks {

void Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ApiAccess::SetCredentialsCheck([](const QString& teamID) { return Prefs::HasAppleJWTCreds(teamID); });
    ApiAccess::SetTokenProvider([](const QString& teamID, QObject* context,
                                   std::function<void(std::optional<QString>)> then) {
        const auto source = AppleJWT::Create(teamID);
        if (!source) {
            then(std::nullopt);
            return;
        }
        // The source waited for is the one read: its token is at hand then, and never signed here.
        AppleJWT::WhenTokenReady(teamID, context, [source, then = std::move(then)] { then(source->Token()); });
    });
}

}  // namespace Apple::ModelHooks
