#pragma once
// The installed profiles with which one developer team can sign an app: of the wanted kind, made for
// the app's bundle identifier and, when asked, holding a certificate of a keychain signing identity.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace Apple {
class ProvisioningProfile;
}

namespace AppSigning {

using ProfileList = std::vector<std::shared_ptr<Apple::ProvisioningProfile>>;

class Team {
public:
    explicit Team(QString teamID);
    virtual ~Team();

    const QString& Identifier() const { return mTeamID; }

    // Profiles that list devices (development and ad hoc) for the app.
    virtual ProfileList DevelopmentProfileForAppID(const QString& appID, bool matchCerts);
    // Profiles without devices (App Store and enterprise) for the app.
    virtual ProfileList DistributionProfileForAppID(const QString& appID, bool matchCerts);

    // The team's installed profiles (every installed profile for an empty team ID) of that kind whose
    // app identifier is appID (letter case ignored; a wildcard never fits), earliest expiration
    // first; with matchCerts only those holding a certificate of a keychain signing identity.
    // The profiles (beside the event loop) and the keychain are read again on every call.
    ProfileList ProfileForAppID(const QString& appID, bool development, bool matchCerts);

    // The profile to use of those that fit: the latest to expire. One that has not expired expires
    // later than any that has, so right after a renewal (the expired one still installed) the
    // renewed one is used, and an expired one only when all have expired. Of equal expirations the
    // first in the list; nullptr for none.
    static std::shared_ptr<Apple::ProvisioningProfile> Preferred(const ProfileList& profiles);

    // Whether any text of a equals any text of b, letter case ignored.
    static bool CompareCertificateHashes(const QStringList& a, const QStringList& b);

private:
    QString mTeamID;
};

}  // namespace AppSigning
