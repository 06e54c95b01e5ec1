#pragma once
// Exports an .xcarchive for delivery with xcodebuild under one distribution profile, for one bundle
// identifier. The export options live in the given private folder only while xcodebuild runs.

#include <QString>

#include <memory>

namespace Apple {
class NSError;
class NSURL;
class ProvisioningProfile;
}  // namespace Apple

namespace AppSigning {

class Converter {
public:
    // optionsFolder: the private folder where the options file is written.
    Converter(std::shared_ptr<Apple::ProvisioningProfile> profile, QString bundleID, QString optionsFolder);
    virtual ~Converter();

    // True when xcodebuild exported the archive into exportFolder: it ended with exit status 0 and a
    // non-empty .ipa lies at the folder's top. The options name the profile by its UUID. method:
    // "app-store-connect" or "enterprise". A failed export leaves an error in the holder whose
    // description is xcodebuild's output (after what is missing, when it ended without an error)
    // and whose code is its exit status; a failed write of the options leaves the platform's error
    // there. Nothing is shown here.
    virtual bool Convert(const Apple::NSURL& archive, const Apple::NSURL& exportFolder, const QString& method,
                         Apple::NSError& error);

private:
    std::shared_ptr<Apple::ProvisioningProfile> mProfile;
    QString mBundleID;
    QString mOptionsFolder;
};

}  // namespace AppSigning
