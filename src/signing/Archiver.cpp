/*
 * Lays out an archive folder step by step and stops at the first step that fails. The signed app
 * and its dSYM are copied in first; then the signer's name is read from the app's signature and
 * goes, with values the caller took from the app's Info.plist, into the archive's own Info.plist,
 * which is written last. The app must therefore be signed before this runs. File and serialization
 * failures travel to the caller in the error holder, while a missing identity and a failed plist
 * write are shown on the spot.
 */
#include "Archiver.h"

#include "AppSigning.h"
#include "core/ToolRunner.h"
#include "platform/NSData.h"
#include "platform/NSDate.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSMutableArray.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSPropertyListSerialization.h"
#include "platform/NSURL.h"

#include <QRegularExpression>

namespace AppSigning {

namespace {

// A bundle is copied beside the event loop; a failure goes into the holder, naming the item.
bool Copied(const Apple::NSURL& from, const Apple::NSURL& to, Apple::NSError& error) {
    // The copy reports failure as text, and a stopped run fails here too; the text is wrapped as
    // an error so the caller can show it like a failed folder creation.
    const QString failure = CopyWaiting(from.Path(), to.Path());
    if (failure.isEmpty()) return true;
    // The platform's code of a file that could not be written.
    constexpr long long kFileWriteUnknownError = 512;
    Apple::NSError::SetErrorObject(&error, Apple::NSError::ErrorWithDomainAndCode(kFileWriteUnknownError, failure).Handle());
    return false;
}

// A value the app's Info.plist lacks is left out rather than written empty.
void SetIfPresent(Apple::NSMutableDictionary& dictionary, const QString& key, const QString& value) {
    if (!value.isEmpty()) dictionary.Value(key, value);
}

}  // namespace

bool Archiver::CreateXCArchive(const Apple::NSURL& app, const Apple::NSURL& dsym, const Apple::NSURL& archive,
                               const InfoValues& info, Apple::NSError& error) {
    Apple::NSFileManager manager = Apple::NSFileManager::SharedManager();
    // Made without intermediate folders, so this fails when the archive already exists; the caller
    // removes an earlier one first.
    if (!manager.CreateDirectoryAtURL(archive, false, nullptr, &error)) return false;

    const Apple::NSURL applications =
        archive.URLByAppendingPathComponent(QStringLiteral("Products")).URLByAppendingPathComponent(QStringLiteral("Applications"));
    // Products does not exist yet, so intermediate folders are made along with Applications.
    if (!manager.CreateDirectoryAtURL(applications, true, nullptr, &error)) return false;
    const QString appName = app.LastPathComponent();
    if (!Copied(app, applications.URLByAppendingPathComponent(appName), error)) return false;

    const Apple::NSURL dsyms = archive.URLByAppendingPathComponent(QStringLiteral("dSYMs"));
    if (!manager.CreateDirectoryAtURL(dsyms, false, nullptr, &error)) return false;
    if (!Copied(dsym, dsyms.URLByAppendingPathComponent(dsym.LastPathComponent()), error)) return false;

    const QString identity = SigningIdentitfyForItem(app, error);
    // Shown here with the holder left alone, so the caller does not show a second message.
    if (identity.isEmpty()) {
        ShowMessage(QStringLiteral("Couldn't get signing identity for the app"));
        return false;
    }

    // The display name wins over the plain name; when both are empty the Name entry is left out
    // below.
    const QString name = info.displayName.isEmpty() ? info.name : info.displayName;

    Apple::NSMutableDictionary properties;
    SetIfPresent(properties, QStringLiteral("CFBundleShortVersionString"), info.shortVersion);
    properties.Value(QStringLiteral("CFBundleIdentifier"), info.bundleIdentifier);
    properties.Value(QStringLiteral("IconPaths"), Apple::NSMutableArray());
    // Relative to the Products folder: "App.app" gives "Applications/App.app".
    properties.Value(QStringLiteral("ApplicationPath"), QStringLiteral("Applications/") + appName);
    properties.Value(QStringLiteral("SigningIdentity"), identity);
    SetIfPresent(properties, QStringLiteral("CFBundleVersion"), info.version);

    Apple::NSMutableDictionary archiveInfo;
    archiveInfo.Value(QStringLiteral("CreationDate"), Apple::NSDate::Date());
    archiveInfo.Value(QStringLiteral("ArchiveVersion"), 2LL);
    SetIfPresent(archiveInfo, QStringLiteral("Name"), name);
    archiveInfo.Value(QStringLiteral("ApplicationProperties"), properties);

    const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(archiveInfo, &error);
    if (!data.Handle()) return false;
    // Written atomically, so a failed write leaves no partial Info.plist. It reports no error
    // object, hence the message here.
    if (!data.WriteToURL(archive.URLByAppendingPathComponent(QStringLiteral("Info.plist")), true)) {
        ShowMessage(QStringLiteral("Could not write archive plist"));
        return false;
    }
    return true;
}

QString Archiver::SigningIdentitfyForItem(const Apple::NSURL& item, Apple::NSError& error) {
    Q_UNUSED(error)
    // codesign describes a signature on standard error, one authority per line from the signing
    // certificate up to the root: the first is the signer.
    const Core::ToolResult result = RunToolWaiting(QStringLiteral("codesign"), {QStringLiteral("-dvv"), item.Path()});
    static const QRegularExpression authority(QStringLiteral("Authority=(.*)"),
                                              QRegularExpression::CaseInsensitiveOption |
                                                  QRegularExpression::MultilineOption);
    // The dot stops at the line's end and the first match counts: "Authority=A" followed by
    // "Authority=B" gives "A". The exit status is not consulted; output without such a line gives
    // "".
    const QRegularExpressionMatch match = authority.match(result.output);
    return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace AppSigning
