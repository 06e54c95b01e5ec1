#include "Converter.h"

#include "AppSigning.h"
#include "core/ToolRunner.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSData.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSPropertyListSerialization.h"
#include "platform/NSURL.h"
#include "shell/Strings.h"

#include <QDir>
#include <QFileInfo>

namespace AppSigning {

namespace {

// Why the export folder holds no package: no .ipa at its top, or only empty ones; "" when it holds
// one.
QString MissingPackage(const QString& exportFolder) {
    QString empty;
    for (const QFileInfo& item : QDir(exportFolder).entryInfoList({QStringLiteral("*.ipa")}, QDir::Files | QDir::Hidden)) {
        if (item.size() > 0) return QString();
        if (empty.isEmpty()) empty = item.fileName();
    }
    if (!empty.isEmpty())
        return Strings::Param(QStringLiteral("xcodebuild ended without an error, but the .ipa it wrote is empty: \u201c%1\u201d."), {empty});
    return QStringLiteral("xcodebuild ended without an error, but wrote no .ipa into the export folder.");
}

}  // namespace

Converter::Converter(std::shared_ptr<Apple::ProvisioningProfile> profile, QString bundleID, QString optionsFolder)
    : mProfile(std::move(profile)), mBundleID(std::move(bundleID)), mOptionsFolder(std::move(optionsFolder)) {}

Converter::~Converter() = default;

bool Converter::Convert(const Apple::NSURL& archive, const Apple::NSURL& exportFolder, const QString& method,
                        Apple::NSError& error) {
    // By its UUID: a renewed profile usually keeps the name of the one it replaces, and both may be
    // installed.
    Apple::NSMutableDictionary profiles;
    profiles.Value(mBundleID, mProfile->UUID());
    Apple::NSMutableDictionary options;
    options.Value(QStringLiteral("method"), method);
    options.Value(QStringLiteral("teamID"), mProfile->TeamID());
    options.Value(QStringLiteral("manageAppVersionAndBuildNumber"), false);
    options.Value(QStringLiteral("provisioningProfiles"), profiles);

    const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(options, &error);
    if (!data.Handle()) return false;
    const QString path = mOptionsFolder + QStringLiteral("/archive-options.plist");
    if (!data.writeToFile(path, 0, &error)) return false;

    const Core::ToolResult result =
        RunToolWaiting(QStringLiteral("xcodebuild"), {QStringLiteral("-exportArchive"), QStringLiteral("-archivePath"), archive.Path(),
                                                     QStringLiteral("-exportOptionsPlist"), path, QStringLiteral("-exportPath"),
                                                     exportFolder.Path()});
    QString failure;
    if (result.exitStatus != 0) failure = ToolFailureText(QStringLiteral("xcodebuild"), result);
    // An exit status of 0 is not an export: the package must be there.
    else if (const QString missing = MissingPackage(exportFolder.Path()); !missing.isEmpty())
        failure = result.output.trimmed().isEmpty() ? missing : missing + QStringLiteral("\n\n") + result.output.trimmed();
    if (!failure.isEmpty()) {
        // The platform's code of a file that could not be written, when the tool itself did not fail.
        constexpr long long kFileWriteUnknownError = 512;
        const long long code = result.exitStatus != 0 ? result.exitStatus : kFileWriteUnknownError;
        Apple::NSError::SetErrorObject(&error, Apple::NSError::ErrorWithDomainAndCode(code, failure).Handle());
    }

    Apple::NSFileManager::SharedManager().RemoveItemAtPath(path, nullptr);
    return failure.isEmpty();
}

}  // namespace AppSigning
