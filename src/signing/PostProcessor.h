#pragma once
// Carries the work copy of an app through the pipeline in a fixed order: profile choice, dSYM,
// signing with the development profile, archive, export with the distribution profile. It stops at
// the first failure, which the user sees once.

#include "InfoValues.h"
#include "Team.h"

namespace Apple {
class NSError;
class NSURL;
}  // namespace Apple

namespace AppSigning {

class PostProcessor {
public:
    // optionsFolder: the private folder where the export's options file is written.
    PostProcessor(const QString& teamID, const QString& optionsFolder);
    virtual ~PostProcessor();

    // True when the export succeeded (with forDistribution false: when the app was signed, with no
    // archive or export). info: the values of the app's Info.plist, read once by the run;
    // entitlements: the dictionary to start from, or none. Every failure is shown once, by the step
    // that meets it or from the holder here. Exceptions pass to the caller.
    virtual bool Postprocess(const Apple::NSURL& appURL, bool forDistribution, bool enterprise, const InfoValues& info,
                             const SharedPlist& entitlements, Apple::NSError& error);

private:
    // The profile of the kind for the app that the keychain can sign with (Team::Preferred of them);
    // nullptr after showing why there is none.
    std::shared_ptr<Apple::ProvisioningProfile> ChooseProfile(const QString& appID, bool development);

    Team mTeam;
    QString mOptionsFolder;
};

}  // namespace AppSigning
