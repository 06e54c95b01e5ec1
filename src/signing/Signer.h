#pragma once
// Signs the work copy of an iOS app in place with one provisioning profile and the keychain identity
// that goes with it: embeds the profile, writes the entitlements (and, for an archive, the archived
// entitlements), clears extended attributes, signs each embedded framework and then the app.

#include "platform/NSDictionary.h"
#include "platform/NSURL.h"

#include <QFileInfo>

#include <memory>

namespace Apple {
class NSBundle;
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

    // The entitlements to start from (empty unless set). The Signer keeps its own reference to the
    // dictionary and never changes it: what it writes comes from a mutable copy.
    objc::id Entitlements() const { return mEntitlements; }
    void SetEntitlements(const Apple::NSDictionary& entitlements);

    // True when the app's signature was made. A failure with a text of its own is shown here; a
    // failed file operation leaves the platform's error in the holder for the caller to show.
    virtual bool Sign(const QFileInfo& app, bool forArchive, Apple::NSError& error);

    // embedded.mobileprovision in the bundle: a copy of the profile's installed file.
    bool copyProvisioningProfile(const Apple::NSBundle& bundle, Apple::NSError& error);
    // entitlements.plist in the folder that holds the bundle (the app work folder); a nil URL after
    // a failure, which is shown here.
    Apple::NSURL WriteEntitlements(const Apple::NSBundle& bundle, Apple::NSError& error);
    // archived-expanded-entitlements.xcent in the bundle.
    bool WriteArchivedEntitlements(const Apple::NSBundle& bundle, Apple::NSError& error);
    // The dictionary as an XML property list, written atomically to url. format: the platform's
    // XML format (100), the only one written.
    bool WritePlist(const Apple::NSDictionary& dictionary, const Apple::NSURL& url, long long format, Apple::NSError& error);

private:
    // The profile's prefix, ".", and the bundle's identifier.
    QString AppIdentifier(const Apple::NSBundle& bundle) const;

    std::shared_ptr<Apple::ProvisioningProfile> mProfile;
    objc::id mEntitlements = nullptr;  // one reference of our own
};

}  // namespace AppSigning
