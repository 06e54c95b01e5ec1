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

namespace AppSigning {

Converter::Converter(std::shared_ptr<Apple::ProvisioningProfile> profile, QString bundleID, QString optionsFolder)
    : mProfile(std::move(profile)), mBundleID(std::move(bundleID)), mOptionsFolder(std::move(optionsFolder)) {}

Converter::~Converter() = default;

bool Converter::Convert(const Apple::NSURL& archive, const Apple::NSURL& exportFolder, const QString& method,
                        Apple::NSError& error) {
    Apple::NSMutableDictionary profiles;
    profiles.Value(mBundleID, mProfile->Name());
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
    if (result.exitStatus != 0)
        Apple::NSError::SetErrorObject(&error, Apple::NSError::ErrorWithDomainAndCode(result.exitStatus, ToolFailureText(QStringLiteral("xcodebuild"), result)).Handle());

    Apple::NSFileManager::SharedManager().RemoveItemAtPath(path, nullptr);
    return result.exitStatus == 0;
}

}  // namespace AppSigning
