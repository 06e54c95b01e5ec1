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
    ApiAccess::SetTokenProvider([](const QString& teamID) -> std::optional<QString> {
        const auto source = AppleJWT::Create(teamID);
        if (!source) return std::nullopt;
        return source->Token();
    });
}

}  // namespace Apple::ModelHooks
