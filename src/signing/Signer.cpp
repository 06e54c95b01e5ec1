/*
 * Signs an app bundle in place with the identity that belongs to one provisioning profile.
 * Everything that goes into the bundle is written first, then extended attributes are cleared,
 * then the frameworks are signed and the app itself last, because the outer signature seals what
 * lies inside. The entitlements for codesign are built from the chosen dictionary plus values of
 * the profile and are kept beside the app, not in it. Sign stops at the first failure; messages
 * are shown here except where the platform's error is left in the holder for the caller.
 */
#include "Signer.h"

#include "AppSigning.h"
#include "core/FileTree.h"
#include "core/Paths.h"
#include "core/PlistInput.h"
#include "core/ToolRunner.h"
#include "model/Keychain.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSData.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSMutableArray.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSPropertyListSerialization.h"
#include "shell/Strings.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace AppSigning {

namespace {

// The access groups entry is a list, so even a single identifier has to be wrapped.
Apple::NSMutableArray OneString(const QString& text) {
    Apple::NSMutableArray array;
    array.Add(text);
    return array;
}

// Fails show the tool's own words.
bool RunShowingFailure(const QString& tool, const QStringList& arguments) {
    const Core::ToolResult result = RunToolWaiting(tool, arguments);
    if (result.exitStatus == 0) return true;
    ShowMessage(ToolFailureText(tool, result));
    return false;
}

}  // namespace

Signer::Signer(std::shared_ptr<Apple::ProvisioningProfile> profile) : mProfile(std::move(profile)) {}

Signer::~Signer() = default;

void Signer::SetEntitlements(SharedPlist entitlements) {
    mEntitlements = std::move(entitlements);
}

// Joins prefix and bundle identifier with a dot: "ABCDE12345" and "com.example.app" give
// "ABCDE12345.com.example.app". Both entitlement files use it, so they agree.
QString Signer::AppIdentifier(const InfoValues& info) const {
    return mProfile->ApplicationIdentifierPrefix() + QLatin1Char('.') + info.bundleIdentifier;
}

bool Signer::Sign(const QFileInfo& app, const InfoValues& info, bool forArchive, Apple::NSError& error) {
    // Cleaning drops a trailing slash. With "/w/App.app/" the parent lookup in WriteEntitlements
    // would answer the app itself, and the entitlements would land inside the bundle.
    const QString appPath = QDir::cleanPath(app.absoluteFilePath());

    // The profile and the archived entitlements go into the bundle before any codesign call;
    // adding them afterwards would break the app's signature.
    if (!copyProvisioningProfile(appPath, error)) return false;
    const Apple::NSURL entitlementsURL = WriteEntitlements(appPath, info, error);
    if (!entitlementsURL.Handle()) return false;
    if (forArchive && !WriteArchivedEntitlements(appPath, info, error)) return false;

    // Clears extended attributes recursively, including those on the files just added: codesign
    // refuses bundles that carry Finder information or resource forks.
    if (!RunShowingFailure(QStringLiteral("xattr"), {QStringLiteral("-cr"), appPath})) return false;

    // codesign with an empty identity would sign ad hoc: stop instead.
    const Apple::Keychain::CertificateList certificates = Apple::Keychain::CertificateForProfile(*mProfile, &SecurityWaiting);
    // An empty list and a certificate without a hash both end as an empty identity, which the
    // checks below turn into a failure.
    const QString identity = certificates.empty() ? QString() : certificates.front()->IdentityHash();
    if (identity.isEmpty() && ShowKeychainFailure()) return false;
    if (identity.isEmpty()) {
        ShowMessage(Strings::Param(QStringLiteral("No signing identity in your keychain goes with the profile \"%1\"."),
                                   {mProfile->Name()}),
                    QStringLiteral("Add the certificate of the profile with its private key to your keychain."));
        return false;
    }

    // By the folder's own bytes: a framework whose name is not text is seen, and refused, not skipped.
    QList<QByteArray> names;
    const QByteArray frameworks = QFile::encodeName(appPath + QStringLiteral("/Frameworks"));
    Core::FileTree::Names(frameworks, names);
    // Nested code comes before the app: signing a framework later would change content the app's
    // signature has already sealed.
    for (const QByteArray& name : names) {
        if (!IsSignedFramework(name)) continue;
        const QString path = QFile::decodeName(frameworks + '/' + name);
        if (!Core::FileTree::IsText(name)) {
            ShowMessage(Strings::Param(QStringLiteral("The framework \u201c%1\u201d cannot be signed: its name is not text."),
                                       {Core::FileTree::Shown(name)}));
            return false;
        }
        // Nothing to remove is no failure: a framework may come unsigned.
        RunToolWaiting(QStringLiteral("codesign"), {QStringLiteral("--remove-signature"), path});
        // No entitlements are passed for a framework; they belong to the app's own signature
        // below.
        if (!RunShowingFailure(QStringLiteral("codesign"), {QStringLiteral("--force"), QStringLiteral("--sign"), identity, path}))
            return false;
    }

    // Last step, so its outcome is the outcome of Sign. --force replaces a signature the app
    // already carries.
    return RunShowingFailure(QStringLiteral("codesign"),
                             {QStringLiteral("--entitlements"), entitlementsURL.Path(), QStringLiteral("--force"),
                              QStringLiteral("--sign"), identity, appPath});
}

bool Signer::copyProvisioningProfile(const QString& appPath, Apple::NSError& error) {
    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    const Apple::NSURL destination = Apple::NSURL::URLWithPath(appPath + QStringLiteral("/embedded.mobileprovision"));
    // The copy fails when its destination exists, so a profile the app came with is removed first;
    // that there was none is not an error.
    manager.RemoveItemAtURL(destination, nullptr);
    return manager.CopyItemAtURL(Apple::NSURL::URLWithPath(mProfile->file()), destination, &error);
}

// Returns the file's URL, or a null one after showing why. For "/w/App.app" the file is
// "/w/entitlements.plist", outside the bundle, so it is not sealed into the app.
Apple::NSURL Signer::WriteEntitlements(const QString& appPath, const InfoValues& info, Apple::NSError& error) {
    Q_UNUSED(error)  // the serialization's own error is not the run's to show
    const QString appIdentifier = AppIdentifier(info);
    // Read from the profile before the worker starts, since work on that thread must touch no
    // runtime object. A profile without teams gives an empty team here.
    const QByteArray identifier = appIdentifier.toUtf8(), team = mProfile->TeamIDs().value(0).toUtf8();
    const QString path = QFileInfo(appPath).absolutePath() + QStringLiteral("/entitlements.plist");
    // The starting dictionary may be large: it is copied, changed and written beside the event loop.
    bool made = false, written = false;
    // The process's mask can only be read by setting it, so it is put back at once. With a mask of
    // 022 the file's mode becomes 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    WaitForWork([&] {
        // The chosen entitlements are shared and must not change, so a copy is edited.
        Core::PlistTree entitlements = mEntitlements ? mEntitlements->Copy() : Core::PlistTree(plist_new_dict());
        // Leaves made false, so a root that is not a dictionary is reported below as a file that
        // could not be created.
        if (!entitlements.IsDictionary()) return;
        const plist_t root = entitlements.Root();
        // These entries replace chosen ones of the same key, and other chosen keys stay. The
        // dictionary and the array take ownership of the new nodes, so nothing is freed here.
        plist_dict_set_item(root, "application-identifier", plist_new_string(identifier.constData()));
        plist_dict_set_item(root, "get-task-allow", plist_new_bool(1));
        plist_dict_set_item(root, "com.apple.developer.team-identifier", plist_new_string(team.constData()));
        const plist_t groups = plist_new_array();
        plist_array_append_item(groups, plist_new_string(identifier.constData()));
        plist_dict_set_item(root, "keychain-access-groups", groups);
        const QByteArray xml = entitlements.Xml();
        made = !xml.isEmpty();
        written = made && Core::WriteFileAtomically(path, xml, int(0666 & ~mask));
    });
    // The wait has ended, so the worker is done with both flags. They separate a list that could
    // not be built from one that could not be saved.
    if (!made) {
        ShowMessage(QStringLiteral("Could not create entitlements file"));
        return Apple::NSURL(objc::id(nullptr));
    }
    if (!written) {
        ShowMessage(QStringLiteral("Could not write entitlements file"));
        return Apple::NSURL(objc::id(nullptr));
    }
    return Apple::NSURL::URLWithPath(path);
}

// Puts a small list with just the identifier and its access group inside the bundle; chosen
// entitlements do not go into it.
bool Signer::WriteArchivedEntitlements(const QString& appPath, const InfoValues& info, Apple::NSError& error) {
    Apple::NSMutableDictionary archived;
    const QString appIdentifier = AppIdentifier(info);
    archived.Value(QStringLiteral("application-identifier"), appIdentifier);
    archived.Value(QStringLiteral("keychain-access-groups"), OneString(appIdentifier));
    const Apple::NSURL url = Apple::NSURL::URLWithPath(appPath + QStringLiteral("/archived-expanded-entitlements.xcent"));
    if (WritePlist(archived, url, Apple::NSPropertyListSerialization::kXMLFormat, error)) return true;
    // A serialization failure is in the holder for the caller; a failed write has no error of its own.
    if (!error.Handle()) ShowMessage(QStringLiteral("Could not write archived entitlements file"));
    return false;
}

bool Signer::WritePlist(const Apple::NSDictionary& dictionary, const Apple::NSURL& url, long long format,
                        Apple::NSError& error) {
    Q_UNUSED(format)  // XML is what the tools read
    const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(dictionary, &error);
    if (!data.Handle()) return false;
    // Atomic, and false without filling the holder; the caller uses the empty holder to tell this
    // from a serialization failure.
    return data.WriteToURL(url, true);
}

}  // namespace AppSigning
