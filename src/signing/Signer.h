#pragma once
// Signs the work copy of an iOS app in place with one provisioning profile and the keychain identity
// that goes with it: embeds the profile, writes the entitlements (and, for an archive, the archived
// entitlements), clears extended attributes, signs each embedded framework and then the app.

#include "InfoValues.h"
#include "platform/NSDictionary.h"
#include "platform/NSURL.h"

#include <QFileInfo>

#include <memory>

namespace Apple {
class NSError;
class ProvisioningProfile;
}  // namespace Apple

namespace AppSigning {

class Signer {
public:
    explicit Signer(std::shared_ptr<Apple::ProvisioningProfile> profile);
    virtual ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // The entitlements to start from (none unless set): the dictionary the run read, shared and
    // never changed; what the Signer writes comes from a copy.
    const SharedPlist& Entitlements() const { return mEntitlements; }
    void SetEntitlements(SharedPlist entitlements);

    // True when the app's signature was made. info: the values of the app's Info.plist. A failure
    // with a text of its own is shown here; a failed file operation leaves the platform's error in
    // the holder for the caller to show.
    virtual bool Sign(const QFileInfo& app, const InfoValues& info, bool forArchive, Apple::NSError& error);

    // embedded.mobileprovision in the app: a copy of the profile's installed file.
    bool copyProvisioningProfile(const QString& appPath, Apple::NSError& error);
    // entitlements.plist in the folder that holds the app (the app work folder), made and written
    // beside the event loop; a nil URL after a failure, which is shown here.
    Apple::NSURL WriteEntitlements(const QString& appPath, const InfoValues& info, Apple::NSError& error);
    // archived-expanded-entitlements.xcent in the app.
    bool WriteArchivedEntitlements(const QString& appPath, const InfoValues& info, Apple::NSError& error);
    // The dictionary as an XML property list, written atomically to url. format: the platform's
    // XML format (100), the only one written.
    bool WritePlist(const Apple::NSDictionary& dictionary, const Apple::NSURL& url, long long format, Apple::NSError& error);

private:
    // The profile's prefix, ".", and the app's bundle identifier.
    QString AppIdentifier(const InfoValues& info) const;

    std::shared_ptr<Apple::ProvisioningProfile> mProfile;
    SharedPlist mEntitlements;
};

}  // namespace AppSigning
