/*
 * Drives one work copy of an app from profile choice to exported package. Profiles are picked
 * before any file is touched, so a missing certificate ends the run early. The dSYM, the archive
 * and the export are all placed in the folder that holds the app, and each step reads what the one
 * before it left there. A single error holder passes through signing, archiving and export: a step
 * either fills it, and it is shown here, or shows its own message and leaves it empty.
 */
#include "PostProcessor.h"

#include "AppSigning.h"
#include "Archiver.h"
#include "Converter.h"
#include "Signer.h"
#include "core/ToolRunner.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSURL.h"
#include "shell/Strings.h"

#include <QFileInfo>

namespace AppSigning {

namespace {

// A failure the platform reported is in the holder; a step that showed its own text left it empty.
void ShowHolder(const Apple::NSError& error) {
    if (error.Handle()) ShowMessage(error.LocalizedDescription());
}

}  // namespace

PostProcessor::PostProcessor(const QString& teamID, const QString& optionsFolder)
    : mTeam(teamID), mOptionsFolder(optionsFolder) {}

PostProcessor::~PostProcessor() = default;

// Works in two passes: the first asks for profiles the keychain can sign with, the second, made
// only when that finds none, drops the condition just to tell a missing profile from a missing
// certificate.
std::shared_ptr<Apple::ProvisioningProfile> PostProcessor::ChooseProfile(const QString& appID, bool development) {
    const ProfileList usable = development ? mTeam.DevelopmentProfileForAppID(appID, true)
                                           : mTeam.DistributionProfileForAppID(appID, true);
    if (!usable.empty()) return Team::Preferred(usable);
    // A keychain read that failed also gives an empty list, so this is asked before any message
    // that blames profiles or certificates.
    if (ShowKeychainFailure()) return nullptr;

    const QString kind = development ? QStringLiteral("development") : QStringLiteral("distribution");
    const ProfileList any = development ? mTeam.DevelopmentProfileForAppID(appID, false)
                                        : mTeam.DistributionProfileForAppID(appID, false);
    if (any.empty())
        ShowMessage(Strings::Param(QStringLiteral("No matching %1 profile found.\n\nNo %1 profile that matches the team %2 and "
                                                  "the application identifier %3 which matches any of your installed "
                                                  "signing certificates was found."),
                                   {kind, mTeam.Identifier(), appID}));
    else
        ShowMessage(Strings::Param(QStringLiteral("Missing %1 certificate\n\nYou don't have any %1 certificates on your "
                                                  "computer that match the installed %1 profiles for this app."),
                                   {kind}));
    return nullptr;
}

bool PostProcessor::Postprocess(const Apple::NSURL& appURL, bool forDistribution, bool enterprise, const InfoValues& info,
                                const SharedPlist& entitlements, Apple::NSError& error) {
    const QString appID = info.bundleIdentifier;
    // Without an identifier no profile can be chosen for the app, and a profile that names none
    // would match by accident.
    if (appID.isEmpty()) {
        ShowMessage(Strings::Param(QStringLiteral("\"%1\" has no bundle identifier."), {appURL.LastPathComponent()}),
                    QStringLiteral("The app's Info.plist must name its CFBundleIdentifier."));
        return false;
    }

    std::shared_ptr<Apple::ProvisioningProfile> distProfile;
    if (forDistribution) {
        // Not needed until the export, but chosen now so that its absence is reported before the
        // slow dSYM and signing steps.
        distProfile = ChooseProfile(appID, false);
        if (!distProfile) return false;
    }
    const std::shared_ptr<Apple::ProvisioningProfile> devProfile = ChooseProfile(appID, true);
    if (!devProfile) return false;

    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    const Apple::NSURL workFolder = appURL.URLByDeletingLastPathComponent();
    const QString appName = appURL.LastPathComponent();

    // The full app name is kept here, while the archive drops the extension: "/w/App.app" leads to
    // "/w/App.app.dSYM" and "/w/App.xcarchive".
    const Apple::NSURL dsym = workFolder.URLByAppendingPathComponent(appName + QStringLiteral(".dSYM"));
    // An old dSYM would satisfy the folder check below even if dsymutil made nothing. Having none
    // to remove is normal, so the error is ignored.
    manager.RemoveItemAtURL(dsym, nullptr);
    const Core::ToolResult dsymutil =
        RunToolWaiting(QStringLiteral("dsymutil"), {QStringLiteral("-o"), dsym.Path(), info.ExecutablePath(appURL.Path())});
    if (dsymutil.exitStatus != 0) {
        ShowMessage(ToolFailureText(QStringLiteral("dsymutil"), dsymutil));
        return false;
    }
    // An exit status of 0 is not a dSYM: the archive needs the folder itself.
    if (!QFileInfo(dsym.Path()).isDir()) {
        ShowMessage(Strings::Param(QStringLiteral("dsymutil ended without an error, but made no %1."),
                                   {QStringLiteral("\u201c%1\u201d").arg(dsym.LastPathComponent())}),
                    dsymutil.output.trimmed());
        return false;
    }

    Signer signer(devProfile);
    // Must come before Sign, which reads them; with none set, signing starts from an empty
    // dictionary.
    signer.SetEntitlements(entitlements);
    // A distribution run also has the signer put the archived entitlements into the bundle, as its
    // third argument asks.
    if (!signer.Sign(QFileInfo(appURL.Path()), info, forDistribution, error)) {
        ShowHolder(error);
        return false;
    }
    // A development run is complete here: the app is signed and its dSYM lies beside it. Past this
    // point distProfile is set.
    if (!forDistribution) return true;

    const Apple::NSURL archive = workFolder.URLByAppendingPathComponent(WithoutExtension(appName) + QStringLiteral(".xcarchive"));
    // The archiver creates this folder itself and fails when it already exists.
    manager.RemoveItemAtURL(archive, nullptr);
    Archiver archiver;
    if (!archiver.CreateXCArchive(appURL, dsym, archive, info, error)) {
        ShowHolder(error);
        return false;
    }

    const QString method = enterprise ? QStringLiteral("enterprise") : QStringLiteral("app-store-connect");
    // The app was signed with the development profile; the export options name the distribution
    // profile instead, under the same bundle identifier.
    Converter converter(distProfile, appID, mOptionsFolder);
    if (!converter.Convert(archive, workFolder, method, error)) {
        ShowHolder(error);
        return false;
    }
    return true;
}

}  // namespace AppSigning
