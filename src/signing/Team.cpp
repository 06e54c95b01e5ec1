/*
 * Narrows the installed profiles to those that can sign one app identifier. Both kind-specific
 * lookups go through ProfileForAppID, which lists the profiles, reads the keychain, then filters
 * in the listing's order. Preferred picks one from such a list. Nothing found is kept between
 * calls.
 */
#include "Team.h"

#include "AppSigning.h"
#include "model/Keychain.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"

namespace AppSigning {

Team::Team(QString teamID) : mTeamID(std::move(teamID)) {}

Team::~Team() = default;

ProfileList Team::DevelopmentProfileForAppID(const QString& appID, bool matchCerts) {
    return ProfileForAppID(appID, true, matchCerts);
}

ProfileList Team::DistributionProfileForAppID(const QString& appID, bool matchCerts) {
    return ProfileForAppID(appID, false, matchCerts);
}

ProfileList Team::ProfileForAppID(const QString& appID, bool development, bool matchCerts) {
    // The listing reads and parses the profile files: beside the event loop, as the window's own
    // listings are. The folder is worked out here: the file manager belongs to this thread.
    const QString folder = Apple::ProfilesDirectory();
    Apple::LocalProfiles listed;
    // The work fills listed by reference, so the wait has to end before the lines below read it.
    WaitForWork([&] { listed = Apple::ProvisioningProfile::ListLocalProfiles(folder, mTeamID); });
    Apple::LogSkippedProfiles(listed.skipped);
    const ProfileList profiles = std::move(listed.profiles);

    Apple::Keychain::CertificateList certificates;
    Apple::Keychain::FindCertificates(QString(), certificates, &SecurityWaiting);
    QStringList hashes;
    for (const auto& certificate : certificates) hashes << certificate->IdentityHash();

    ProfileList taken;
    for (const auto& profile : profiles) {
        if (profile->DevProfile() != development) continue;
        // With no signing identity in the keychain hashes is empty, so matchCerts turns every
        // profile away.
        if (matchCerts && !CompareCertificateHashes(hashes, profile->CertificateHashes())) continue;
        if (profile->ApplicationIdentifier().compare(appID, Qt::CaseInsensitive) == 0) taken.push_back(profile);
    }
    return taken;
}

std::shared_ptr<Apple::ProvisioningProfile> Team::Preferred(const ProfileList& profiles) {
    std::shared_ptr<Apple::ProvisioningProfile> best;
    // The strict comparison keeps the earlier entry on a tie: expirations of 1 March, 1 June and 1
    // June give the second profile.
    for (const auto& profile : profiles)
        if (!best || profile->ExpirationDate() > best->ExpirationDate()) best = profile;
    return best;
}

// One shared hash is enough: {A1, B2} and {b2, C3} match. An empty list on either side gives
// false.
bool Team::CompareCertificateHashes(const QStringList& a, const QStringList& b) {
    for (const QString& x : a)
        for (const QString& y : b)
            if (x.compare(y, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace AppSigning
