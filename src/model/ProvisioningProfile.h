#pragma once
// One provisioning profile, known on this machine (an installed file), at Apple (an App Store
// Connect record), or both after a merge by UUID.

#include "core/FileInput.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Apple {

class ProvisioningProfile;

// One listing of the installed profiles.
struct LocalProfiles {
    // Sorted by expiration, earliest first; each a profile of its own.
    std::vector<std::shared_ptr<ProvisioningProfile>> profiles;
    // The UUIDs met on more than one profile, each once.
    QStringList duplicates;
    // One line per file that could not be read as a profile, for the log.
    QStringList skipped;
    // The profiles folder when it is there but could not be opened (not when it is missing), and the
    // system's reason; the listing is then empty.
    QString unreadFolder;
    QString unreadFolderError;
    // What the listing raised (then nothing else is set).
    std::exception_ptr error;
};

class ProvisioningProfile : public std::enable_shared_from_this<ProvisioningProfile> {
public:
    using RelatedItems = std::vector<std::pair<QString, QString>>;  // (link, tag)

    ProvisioningProfile();
    virtual ~ProvisioningProfile();

    // A profile from a profile file's bytes (fromAPI false) or an API record's decoded content
    // (fromAPI true). nullptr, with the reason in why, when the property list cannot be read (not
    // well-formed, a required key missing or of another kind, an unreadable date).
    // Raises UnsupportedFormatException when the data holds no property list at all.
    static std::shared_ptr<ProvisioningProfile> CreateFromPlist(const QByteArray& data, bool fromAPI,
                                                                QString* why = nullptr);

    // The largest profile read: installed profiles are tens of kilobytes, so a file or an API
    // record's content past 4 MiB is refused.
    static constexpr qint64 kMaxFileSize = Core::kPropertyListFileCap;

    // A profile from one element of the "data" of the API's profiles reply; raises
    // (KeyNotFoundException, NilObjectException, ...) when it gives no profile, the message led by
    // the record's field at fault ("attributes.profileContent: ..."). Content larger than
    // kMaxFileSize is refused.
    static std::shared_ptr<ProvisioningProfile> CreateFromJSONData(const nlohmann::ordered_json& record);

    // relationships / name / "links" / "self" as text; "" when any step is missing.
    static QString GetRelationshipLink(const nlohmann::ordered_json& relationships, const QString& name);

    // The installed profiles of the developer team (all teams for ""), sorted by expiration,
    // earliest first. UUIDs met on more than one profile are appended to duplicates once.
    // Files that cannot be read as profiles are skipped.
    static std::vector<std::shared_ptr<ProvisioningProfile>> GetLocalProfiles(const QString& teamID,
                                                                              QStringList& duplicates);
    // The same listing of the given folder, on any thread (one listing runs at a time); it writes
    // nothing to the log and touches no object of the platform's runtime. Once dropped reads true,
    // it stops at its next file and answers nothing.
    static LocalProfiles ListLocalProfiles(const QString& folder, const QString& teamID,
                                           const std::atomic<bool>* dropped = nullptr);

    void AddRelatedLink(const QString& link, const QString& tag);

    virtual bool AssociatedWithTeam(const QString& teamID) const;
    virtual const QStringList& CertificateHashes() const { return mCertificateHashes; }
    // UUID + ".provisionprofile" (platforms hold "OSX") or ".mobileprovision"; "" when the UUID
    // cannot name a file (anything but hexadecimal digits and "-").
    virtual QString Filename() const;
    virtual QString GetFirstTeamID() const;
    // The eight cells of the profile's row in the profile list.
    virtual QStringList ListboxData() const;
    // With a profile of the same UUID (case ignored): takes over its id and state at Apple and its
    // pending related links (GetRelatedData fetches them). A profile read from an installed file
    // keeps what its file says (names, dates, platforms, teams, kind): the commands act on that
    // file, and Apple's record of the UUID may say otherwise; Apple's expiration date is kept
    // beside it (AppleExpirationDate). Any other profile takes over all of the other's values. A
    // profile of another UUID changes nothing.
    virtual void Merge(const ProvisioningProfile& other);
    virtual const QStringList& Platforms() const { return mPlatforms; }
    virtual const QString& RelatedBundleID() const { return mRelatedBundleID; }
    virtual const QStringList& RelatedCerts() const { return mRelatedCerts; }
    virtual const QStringList& RelatedDevices() const;
    virtual const QStringList& TeamIDs() const { return mTeamIDs; }

    // The path where the profile is (or would be) installed: Filename in ProfilesDirectory. Raises
    // NilObjectException when the folder cannot be determined or the UUID cannot name a file.
    QString file() const;

    // The installed file the profile was read from, as the bytes the folder listed it under ("" for
    // one known only at Apple): a second copy of a UUID may stand under another name than Filename,
    // a name need not be UTF-8, and the commands must act on the file the row shows.
    const QByteArray& LocalFile() const { return mLocalFile; }

    // The tooltip: "This profile:" and one "• " line per issue; "" without issues. That the profile is
    // missing at Apple is an issue only once Apple has answered (appleAnswered) for a team with stored
    // credentials. The first form reads the clock and the stored credentials of the profile's team.
    QString HelpTag(bool appleAnswered = true) const;
    QString HelpTag(const QDateTime& now, bool appleAnsweredWithCredentials) const;

    const QString& UUID() const { return mUUID; }
    const QString& Name() const { return mName; }
    const QString& AppIDName() const { return mAppIDName; }
    const QString& ApplicationIdentifier() const { return mApplicationIdentifier; }
    const QString& ApplicationIdentifierPrefix() const { return mApplicationIdentifierPrefix; }
    const QDateTime& CreationDate() const { return mCreationDate; }
    const QDateTime& ExpirationDate() const { return mExpirationDate; }
    const QString& TeamName() const { return mTeamName; }
    long long TimeToLive() const { return mTimeToLive; }
    long long Version() const { return mVersion; }
    bool XcodeManaged() const { return mXcodeManaged; }
    bool DevProfile() const { return mDevProfile; }
    bool ExistsLocally() const { return mExistsLocally; }
    // The profile's bytes: Apple's content, or those of the file it was made from. A listed profile
    // keeps only their digest and reads its file again here; "" when that file no longer holds them.
    QByteArray FileData() const;
    // Whether the profile has bytes at all (none for a profile that was never read from any), and
    // how many.
    bool HasFileData() const { return mFileSize > 0; }
    qsizetype FileSize() const { return mFileSize; }
    // Whether data are exactly the profile's bytes.
    bool HoldsFileData(const QByteArray& data) const;
    const QString& AppleID() const { return mAppleID; }
    const QString& AppleStatus() const { return mAppleStatus; }
    // The expiration date of Apple's record, for an installed profile merged with one (invalid
    // otherwise): the tooltip says so where it differs from the file's.
    const QDateTime& AppleExpirationDate() const { return mAppleExpirationDate; }
    bool ExistsAtApple() const { return mAppleID != QLatin1String("-"); }
    bool Invalid() const;
    QString TeamID() const { return GetFirstTeamID(); }

    // Queues one request per pending related link and empties the pending list (shared with the
    // profile it was merged from); kRelatedRequestsInFlight of all profiles' requests are in flight
    // at once, sent in the order they were queued. Records already fetched for the profile's id in
    // this run are taken without a request. Skipped, the list kept, when the team cannot be
    // authorised (the log says why when its token could not be made). Each reply updates
    // RelatedBundleID, RelatedCerts or RelatedDevices and sends "related_received" with the
    // profile. A 429 reply ends every related request still open or queued and sends
    // "show_dialog" once. The requests belong to the refresh under way when they were queued
    // (ApiAccess::CurrentRefresh): once another has begun, their answers are dropped unread.
    void GetRelatedData();

    // A profile of its own with the same values: nothing done to one (a merge, a related reply,
    // a pending link) reaches the other.
    std::shared_ptr<ProvisioningProfile> Copy() const;

private:
    // The listing keeps the file's path and lets go of its bytes, and of the devices, which are read
    // from the file again when first wanted.
    void KeepFileOnly(QByteArray localFile);

    // A successful reply for the profile whose id at Apple was appleID when the request left: the
    // ids it gave, and whether they were all it held.
    void URLConnection_ContentReceived(const QString& tag, const QStringList& ids, bool complete, const QString& appleID);
    void ApplyRelated(const QString& tag, const QStringList& ids);
    // The team whose token the related-record requests carry: that of Apple's record.
    QString RelatedTeamID() const;

    QString mUUID;
    QString mName;
    QString mAppIDName;
    QString mApplicationIdentifier;
    QString mApplicationIdentifierPrefix;
    QStringList mCertificateHashes;
    QDateTime mCreationDate;
    QDateTime mExpirationDate;
    QStringList mPlatforms;
    QStringList mTeamIDs;
    QString mTeamName;
    long long mTimeToLive = 0;
    long long mVersion = 0;
    bool mXcodeManaged = false;
    bool mDevProfile = false;
    bool mExistsLocally = false;
    // The bytes the profile was made from, held until a listing keeps the file's path instead.
    QByteArray mFileData;
    qsizetype mFileSize = 0;
    quint64 mFileDigest = 0;
    QByteArray mLocalFile;
    QString mAppleID;
    QString mAppleStatus;
    QDateTime mAppleExpirationDate;
    // The team of the Apple record merged in: its token authorises the related-record requests.
    QString mAppleTeamID;
    QString mRelatedBundleID;
    QStringList mRelatedCerts;
    // An installed profile's UDIDs stay packed (each ended by a zero byte), or for a listed one in its
    // file, until RelatedDevices is first read: as a list of texts they take several times the bytes,
    // and few profiles are shown.
    mutable QByteArray mPackedDevices;
    mutable QStringList mRelatedDevices;
    // A listed profile's devices are still in its file.
    mutable bool mDevicesInFile = false;
    // Shared with the profile a merge took it from, so that a second merge sends nothing.
    std::shared_ptr<RelatedItems> mRelatedDataItems;
};

// Related-record requests in flight at once; the others wait their turn.
constexpr int kRelatedRequestsInFlight = 6;

// Ends the related-record requests in flight, drops those waiting for their turn, without a word,
// and forgets the related records fetched so far. A new refresh calls it: the profiles that asked
// for them are no longer shown, the new ones would otherwise wait behind them, and what Apple
// answered before may have changed since.
void CancelRelatedRequests();

// A digest of the bytes that tells, within one run, whether a file still holds what was read.
quint64 BytesDigest(QByteArrayView data);

namespace Testing {
// Forgets the related records fetched in this run (test hook).
void ForgetRelatedRecords();
// Forgets the profiles the last listing read, so the next one reads every file anew (test hook).
void ForgetListedProfiles();
// Called on the listing's thread before each file a listing reads; what it raises leaves the
// listing. An empty function removes it (test hook).
void SetListingFileHook(std::function<void()> hook);
// Waits until no listing started by StartLocalProfiles runs or waits to run (test hook).
void WaitForListings();
}  // namespace Testing

}  // namespace Apple
