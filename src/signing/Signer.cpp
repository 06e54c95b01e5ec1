#include "Signer.h"

#include "AppSigning.h"
#include "core/FileTree.h"
#include "core/ToolRunner.h"
#include "model/Keychain.h"
#include "model/ProvisioningProfile.h"
#include "platform/Declares.h"
#include "platform/NSBundle.h"
#include "platform/NSData.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSMutableArray.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSPropertyListSerialization.h"
#include "shell/Strings.h"

#include <QDir>
#include <QFile>

namespace AppSigning {

namespace {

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

Signer::Signer(std::shared_ptr<Apple::ProvisioningProfile> profile)
    : mProfile(std::move(profile)), mEntitlements(Declares::AllocInit(QStringLiteral("NSDictionary"), false)) {}

Signer::~Signer() {
    objc::release(mEntitlements);
}

void Signer::SetEntitlements(const Apple::NSDictionary& entitlements) {
    objc::id incoming = entitlements.Handle();
    if (!incoming) incoming = objc::autorelease(Declares::AllocInit(QStringLiteral("NSDictionary"), false));
    objc::retain(incoming);
    objc::release(mEntitlements);
    mEntitlements = incoming;
}

QString Signer::AppIdentifier(const Apple::NSBundle& bundle) const {
    return mProfile->ApplicationIdentifierPrefix() + QLatin1Char('.') + bundle.BundleIdentifier();
}

bool Signer::Sign(const QFileInfo& app, bool forArchive, Apple::NSError& error) {
    const QString appPath = QDir::cleanPath(app.absoluteFilePath());
    const Apple::NSBundle bundle = Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(appPath)));

    if (!copyProvisioningProfile(bundle, error)) return false;
    const Apple::NSURL entitlementsURL = WriteEntitlements(bundle, error);
    if (!entitlementsURL.Handle()) return false;
    if (forArchive && !WriteArchivedEntitlements(bundle, error)) return false;

    if (!RunShowingFailure(QStringLiteral("xattr"), {QStringLiteral("-cr"), appPath})) return false;

    // codesign with an empty identity would sign ad hoc: stop instead.
    const Apple::Keychain::CertificateList certificates = Apple::Keychain::CertificateForProfile(*mProfile, &SecurityWaiting);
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
        if (!RunShowingFailure(QStringLiteral("codesign"), {QStringLiteral("--force"), QStringLiteral("--sign"), identity, path}))
            return false;
    }

    return RunShowingFailure(QStringLiteral("codesign"),
                             {QStringLiteral("--entitlements"), entitlementsURL.Path(), QStringLiteral("--force"),
                              QStringLiteral("--sign"), identity, appPath});
}

bool Signer::copyProvisioningProfile(const Apple::NSBundle& bundle, Apple::NSError& error) {
    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    const Apple::NSURL destination = bundle.BundleURL().URLByAppendingPathComponent(QStringLiteral("embedded.mobileprovision"));
    manager.RemoveItemAtURL(destination, nullptr);
    return manager.CopyItemAtURL(Apple::NSURL::URLWithPath(mProfile->file()), destination, &error);
}

Apple::NSURL Signer::WriteEntitlements(const Apple::NSBundle& bundle, Apple::NSError& error) {
    Q_UNUSED(error)  // the serialization's own error is not the run's to show
    Apple::NSMutableDictionary entitlements(objc::autorelease(Apple::NSObject(mEntitlements).MutableCopy()));
    const QString appIdentifier = AppIdentifier(bundle);
    entitlements.Value(QStringLiteral("application-identifier"), appIdentifier);
    entitlements.Value(QStringLiteral("get-task-allow"), true);
    entitlements.Value(QStringLiteral("com.apple.developer.team-identifier"), mProfile->TeamIDs().value(0));
    entitlements.Value(QStringLiteral("keychain-access-groups"), OneString(appIdentifier));

    const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(entitlements, nullptr);
    if (!data.Handle()) {
        ShowMessage(QStringLiteral("Could not create entitlements file"));
        return Apple::NSURL(objc::id(nullptr));
    }
    Apple::NSURL url = bundle.BundleURL().URLByDeletingLastPathComponent().URLByAppendingPathComponent(
        QStringLiteral("entitlements.plist"));
    if (!data.WriteToURL(url, true)) {
        ShowMessage(QStringLiteral("Could not write entitlements file"));
        return Apple::NSURL(objc::id(nullptr));
    }
    return url;
}

bool Signer::WriteArchivedEntitlements(const Apple::NSBundle& bundle, Apple::NSError& error) {
    Apple::NSMutableDictionary archived;
    const QString appIdentifier = AppIdentifier(bundle);
    archived.Value(QStringLiteral("application-identifier"), appIdentifier);
    archived.Value(QStringLiteral("keychain-access-groups"), OneString(appIdentifier));
    const Apple::NSURL url = bundle.BundleURL().URLByAppendingPathComponent(QStringLiteral("archived-expanded-entitlements.xcent"));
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
    return data.WriteToURL(url, true);
}

}  // namespace AppSigning
