#include "ProvisioningProfile.h"

#include "ApiAccess.h"
#include "core/JsonAccess.h"
#include "Plist2JSON.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "shell/Strings.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Apple {

using json = nlohmann::ordered_json;
using namespace Core::JsonAccess;

namespace {

QDateTime UTCDate(const json& value) {
    const QString text = String(value);
    const QDateTime date = Strings::ConvertUTCDate(text);
    if (!date.isValid()) throw InvalidArgumentException(QStringLiteral("Not a readable date: %1").arg(text));
    return date.toUTC();
}

// The value of each character of the Base64 alphabet; -1 for every other.
constexpr auto kBase64Values = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 26; ++i) {
        values[size_t('A' + i)] = static_cast<signed char>(i);
        values[size_t('a' + i)] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) values[size_t('0' + i)] = static_cast<signed char>(52 + i);
    values[size_t('+')] = 62;
    values[size_t('/')] = 63;
    return values;
}();

// Base64 read the lenient way of QByteArray::fromBase64: every character outside the alphabet (line
// breaks, indentation, padding) is passed over. A profile holds several certificates of a
// kilobyte or more, so this and the digest below are on the path of every file; an API record
// holds the whole profile so.
template <typename Bytes>
void DecodeBase64(std::string_view text, Bytes& bytes) {
    bytes.resize(text.size() / 4 * 3 + 3);
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    unsigned quad = 0;
    int taken = 0;
    for (size_t i = 0; i < size;) {
        // Four characters of the alphabet at once, the common case between line breaks.
        if (taken == 0 && i + 4 <= size) {
            const int a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]];
            const int c = kBase64Values[in[i + 2]], d = kBase64Values[in[i + 3]];
            if ((a | b | c | d) >= 0) {
                const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
                out[0] = char(v >> 16);
                out[1] = char(v >> 8);
                out[2] = char(v);
                out += 3;
                i += 4;
                continue;
            }
        }
        const int value = kBase64Values[in[i++]];
        if (value < 0) continue;
        quad = quad << 6 | unsigned(value);
        if (++taken == 4) {
            out[0] = char(quad >> 16);
            out[1] = char(quad >> 8);
            out[2] = char(quad);
            out += 3;
            quad = 0;
            taken = 0;
        }
    }
    // The bits left over make whole bytes only.
    if (taken == 2) {
        *out++ = char(quad >> 4);
    } else if (taken == 3) {
        *out++ = char(quad >> 10);
        *out++ = char(quad >> 2);
    }
    bytes.resize(decltype(bytes.size())(out - bytes.data()));
}

// How many bytes DecodeBase64 makes of the text, without making them.
size_t DecodedSizeOfBase64(std::string_view text) {
    const size_t characters = size_t(std::count_if(text.cbegin(), text.cend(), [](char c) {
        return kBase64Values[size_t(static_cast<unsigned char>(c))] >= 0;
    }));
    const size_t rest = characters % 4;
    return characters / 4 * 3 + (rest == 2 ? 1 : rest == 3 ? 2 : 0);
}

QString CertificateHash(const json& value) {
    if (!value.is_string()) (void)String(value);  // raises for another kind
    const std::string& text = value.get_ref<const std::string&>();
    // A team's profiles carry the same few certificates: the hash of one met lately is taken again,
    // and its text shared by the profiles.
    struct Known {
        size_t key;
        std::string text;
        QString hash;
    };
    static constexpr size_t kKnown = 16;
    thread_local std::vector<Known> known;
    const size_t key = qHash(QByteArrayView(text.data(), qsizetype(text.size())), size_t(0));
    for (const Known& k : known)
        if (k.key == key && k.text == text) return k.hash;

    thread_local std::string der;
    DecodeBase64(text, der);

    // Qt's own SHA-1: the few certificates a listing hashes cost less than starting the crypto
    // library's providers, which the first listing of a run would wait for.
    const QByteArray sha1 = QCryptographicHash::hash(QByteArrayView(der.data(), qsizetype(der.size())), QCryptographicHash::Sha1);
    const auto* hash = reinterpret_cast<const unsigned char*>(sha1.constData());
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString hex(40, Qt::Uninitialized);
    QChar* out = hex.data();
    for (int i = 0; i < 20; ++i) {
        *out++ = QLatin1Char(kHex[hash[i] >> 4]);
        *out++ = QLatin1Char(kHex[hash[i] & 15]);
    }
    if (known.size() == kKnown) known.erase(known.begin());
    known.push_back({key, text, hex});
    return hex;
}

bool IsFileNameUUID(const QString& uuid) {
    if (uuid.isEmpty()) return false;
    for (const QChar c : uuid) {
        const char16_t u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex && u != '-') return false;
    }
    return true;
}

}  // namespace

quint64 BytesDigest(QByteArrayView data) {
    // A fixed seed: the same bytes give the same digest for the whole run.
    return quint64(qHash(data, size_t(0x9e3779b97f4a7c15ull)));
}

ProvisioningProfile::ProvisioningProfile()
    : mAppleID(QStringLiteral("-")), mRelatedDataItems(std::make_shared<RelatedItems>()) {}

ProvisioningProfile::~ProvisioningProfile() = default;

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::CreateFromPlist(const QByteArray& data, bool fromAPI,
                                                                          QString* why) {
    // The members read below; the others (a profile's largest, DER-Encoded-Profile, among them) are
    // not kept in the tree.
    static const std::vector<std::string_view> kMembers = {
        "AppIDName",    "ApplicationIdentifierPrefix", "CreationDate", "DeveloperCertificates", "Entitlements",
        "ExpirationDate", "IsXcodeManaged",            "Name",         "Platform",              "ProvisionedDevices",
        "TeamIdentifier", "TeamName",                  "TimeToLive",   "UUID",                  "Version"};
    // The devices' UDIDs, often a hundred, are read apart from the tree; the list's buffer serves
    // every profile of the thread.
    thread_local Plist2JSON::TextList devices{"ProvisionedDevices", {}, &kMembers};
    json tree;
    try {
        tree = Plist2JSON::Parse(data, devices);
    } catch (const XMLException& e) {
        if (why) *why = QStringLiteral("Not a well-formed property list: ") + e.Message();
        return nullptr;
    }

    // A required key missing is told before anything is built: most property lists that are not
    // profiles stop here.
    static const std::vector<std::string_view> kRequired = [] {
        std::vector<std::string_view> sorted;
        for (const std::string_view member : kMembers)
            if (member != "IsXcodeManaged" && member != "ProvisionedDevices") sorted.push_back(member);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    std::bitset<32> present;
    if (tree.is_object()) {
        for (const auto& member : tree.get_ref<const json::object_t&>()) {
            const auto it = std::lower_bound(kRequired.begin(), kRequired.end(), std::string_view(member.first));
            if (it != kRequired.end() && *it == member.first) present[size_t(it - kRequired.begin())] = true;
        }
    }
    for (const std::string_view member : kMembers) {
        const auto it = std::lower_bound(kRequired.begin(), kRequired.end(), member);
        if (it == kRequired.end() || *it != member || present[size_t(it - kRequired.begin())]) continue;
        if (why) *why = QStringLiteral("The key %1 is missing.").arg(QLatin1String(member.data(), qsizetype(member.size())));
        return nullptr;
    }

    auto profile = std::make_shared<ProvisioningProfile>();
    profile->mExistsLocally = !fromAPI;
    // The key being read, to say which one made the profile unreadable.
    const char* key = nullptr;
    const auto at = [&tree, &key](const char* name) -> const json& {
        key = name;
        return Member(tree, name);
    };
    try {
        profile->mAppIDName = String(at("AppIDName"));

        const json& entitlements = Object(at("Entitlements"));
        QString appIdentifier;
        if (entitlements.contains("application-identifier"))
            appIdentifier = String(entitlements.at("application-identifier"));
        else if (entitlements.contains("com.apple.application-identifier"))
            appIdentifier = String(entitlements.at("com.apple.application-identifier"));

        const QStringList prefixes = StringArray(at("ApplicationIdentifierPrefix"));
        for (const QString& prefix : prefixes) {
            const QString withDot = prefix + QLatin1Char('.');
            const qsizetype found = appIdentifier.indexOf(withDot, 0, Qt::CaseInsensitive);
            if (found >= 0) appIdentifier.remove(found, withDot.size());
        }
        profile->mApplicationIdentifierPrefix = prefixes.join(QLatin1Char('.'));
        profile->mApplicationIdentifier = appIdentifier;

        for (const json& certificate : Array(at("DeveloperCertificates")))
            profile->mCertificateHashes.append(CertificateHash(certificate));

        profile->mCreationDate = UTCDate(at("CreationDate"));
        profile->mExpirationDate = UTCDate(at("ExpirationDate"));
        profile->mName = String(at("Name"));
        profile->mPlatforms = StringArray(at("Platform"));
        profile->mTeamName = String(at("TeamName"));
        profile->mTimeToLive = Integer(at("TimeToLive"));
        profile->mUUID = String(at("UUID"));
        profile->mVersion = Integer(at("Version"));
        // Profiles made before Apple wrote the key were never managed by Xcode.
        if (tree.contains("IsXcodeManaged")) profile->mXcodeManaged = Boolean(at("IsXcodeManaged"));
        profile->mDevProfile = tree.contains("ProvisionedDevices");
        profile->mTeamIDs = StringArray(at("TeamIdentifier"));

        if (!fromAPI) {
            profile->mRelatedBundleID = profile->mApplicationIdentifier;
            if (profile->mDevProfile) {
                key = "ProvisionedDevices";
                // What the tree's array kept is of another kind than text.
                const json& others = Array(tree.at("ProvisionedDevices"));
                if (!others.empty()) (void)String(others.front());
                profile->mPackedDevices = QByteArray(devices.texts.data(), qsizetype(devices.texts.size()));
            }
        }
    } catch (const KeyNotFoundException&) {
        if (why) *why = QStringLiteral("The key %1 is missing.").arg(QLatin1String(key));
        return nullptr;
    } catch (const RuntimeException& e) {
        if (why) *why = QStringLiteral("The key %1 cannot be read: %2").arg(QLatin1String(key ? key : "?"), e.Message());
        return nullptr;
    }
    profile->mFileData = data;
    profile->mFileSize = data.size();
    profile->mFileDigest = BytesDigest(data);
    return profile;
}

QByteArray ProvisioningProfile::FileData() const {
    if (!mFileData.isEmpty() || mLocalFile.isEmpty()) return mFileData;
    // A file larger than the profile's bytes cannot hold them: no more is read.
    QByteArray data;
    if (!Core::ReadRegularFileNative(mLocalFile, mFileSize, data) || !HoldsFileData(data)) return {};
    return data;
}

bool ProvisioningProfile::HoldsFileData(const QByteArray& data) const {
    if (!mFileData.isEmpty()) return data == mFileData;
    return mFileSize > 0 && data.size() == mFileSize && BytesDigest(data) == mFileDigest;
}

void ProvisioningProfile::KeepFileOnly(QByteArray localFile) {
    mLocalFile = std::move(localFile);
    mFileData = QByteArray();
    mDevicesInFile = !mPackedDevices.isEmpty();
    mPackedDevices = QByteArray();
}

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::Copy() const {
    auto copy = std::make_shared<ProvisioningProfile>(*this);
    copy->mRelatedDataItems = std::make_shared<RelatedItems>(*mRelatedDataItems);
    return copy;
}

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::CreateFromJSONData(const json& record) {
    const std::string& text = StringAt(record, "attributes.profileContent");
    // The cap of an installed profile: content past it would be refused as a file, so it is
    // never made into a profile that Download would write. Counted before anything is decoded.
    if (text.size() / 4 * 3 > size_t(kMaxFileSize) && DecodedSizeOfBase64(text) > size_t(kMaxFileSize))
        throw UnsupportedFormatException(
            QStringLiteral("attributes.profileContent: larger than %1 bytes").arg(kMaxFileSize));
    QByteArray content;
    DecodeBase64(text, content);
    QString why;
    auto profile = CreateFromPlist(content, true, &why);
    if (!profile)
        throw NilObjectException(QStringLiteral("attributes.profileContent: the profile could not be read: ") + why);
    profile->mAppleStatus = TextAt(record, "attributes.profileState");
    profile->mAppleID = TextAt(record, "id");

    const json& relationships = At(record, "relationships");
    const QString bundle = GetRelationshipLink(relationships, QStringLiteral("bundleId"));
    const QString certs = GetRelationshipLink(relationships, QStringLiteral("certificates"));
    const QString devices = GetRelationshipLink(relationships, QStringLiteral("devices"));
    profile->AddRelatedLink(bundle, QStringLiteral("bundle"));
    profile->AddRelatedLink(certs, QStringLiteral("certs"));
    profile->AddRelatedLink(devices, QStringLiteral("devices"));
    return profile;
}

QString ProvisioningProfile::GetRelationshipLink(const json& relationships, const QString& name) {
    const std::string key = name.toStdString();
    if (!relationships.is_object()) return {};
    const auto member = relationships.find(key);
    if (member == relationships.end() || !member->is_object()) return {};
    const auto links = member->find("links");
    if (links == member->end() || !links->is_object()) return {};
    const auto self = links->find("self");
    if (self == links->end() || !self->is_string()) return {};
    return QString::fromStdString(self->get_ref<const std::string&>());
}

void ProvisioningProfile::AddRelatedLink(const QString& link, const QString& tag) {
    mRelatedDataItems->emplace_back(link, tag);
}

bool ProvisioningProfile::AssociatedWithTeam(const QString& teamID) const {
    return mTeamIDs.contains(teamID, Qt::CaseInsensitive);
}

QString ProvisioningProfile::Filename() const {
    if (!IsFileNameUUID(mUUID)) return {};
    const bool mac = mPlatforms.contains(QStringLiteral("OSX"), Qt::CaseInsensitive);
    return mUUID + (mac ? QStringLiteral(".provisionprofile") : QStringLiteral(".mobileprovision"));
}

const QStringList& ProvisioningProfile::RelatedDevices() const {
    if (mDevicesInFile) {
        mDevicesInFile = false;
        // A file that no longer holds the profile's bytes gives none.
        try {
            Plist2JSON::TextList devices{"ProvisionedDevices", {}};
            const QByteArray data = FileData();
            if (!data.isEmpty()) Plist2JSON::Parse(data, devices);
            mPackedDevices = QByteArray(devices.texts.data(), qsizetype(devices.texts.size()));
        } catch (const RuntimeException&) {
            mPackedDevices.clear();
        }
    }
    if (!mPackedDevices.isEmpty()) {
        QStringList devices;
        for (const char *p = mPackedDevices.constBegin(), *end = mPackedDevices.constEnd(); p < end;) {
            const qsizetype length = qsizetype(std::strlen(p));
            devices.append(QString::fromUtf8(p, length));
            p += length + 1;
        }
        mRelatedDevices = std::move(devices);
        mPackedDevices.clear();
    }
    return mRelatedDevices;
}

QString ProvisioningProfile::GetFirstTeamID() const {
    return mTeamIDs.isEmpty() ? QString() : mTeamIDs.first();
}

bool ProvisioningProfile::Invalid() const {
    return mAppleStatus.compare(QLatin1String("INVALID"), Qt::CaseInsensitive) == 0;
}

QStringList ProvisioningProfile::ListboxData() const {
    const bool showStatus =
        !mAppleStatus.isEmpty() && mAppleStatus.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) != 0;
    return {mName,
            mApplicationIdentifier,
            showStatus ? mAppleStatus : mExpirationDate.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            mPlatforms.join(QStringLiteral(", ")),
            mTeamName,
            QString::number(mTimeToLive) + QStringLiteral(" Days"),
            mDevProfile ? QStringLiteral("Dev") : QStringLiteral("Dist"),
            mXcodeManaged ? QStringLiteral("Y") : QStringLiteral("N")};
}

QString ProvisioningProfile::HelpTag(bool appleAnswered) const {
    return HelpTag(QDateTime::currentDateTimeUtc(), appleAnswered && ApiAccess::HasCredentials(GetFirstTeamID()));
}

QString ProvisioningProfile::HelpTag(const QDateTime& now, bool appleAnsweredWithCredentials) const {
    QStringList issues;
    if (appleAnsweredWithCredentials &&
        (mAppleID == QLatin1String("-") || (mAppleID.isEmpty() && !mAppleStatus.isEmpty())))
        issues.append(QStringLiteral("Does not exist in your Apple Developer account"));
    if (Invalid()) issues.append(QStringLiteral("Is marked as Invalid in your Apple Developer account"));
    if (!mExistsLocally) issues.append(QStringLiteral("Exists in your Apple Developer account but not on the local machine."));
    if (mExpirationDate.isValid() && now.toSecsSinceEpoch() > mExpirationDate.toSecsSinceEpoch())
        issues.append(QStringLiteral("Has expired"));
    // The file decides; that Apple's record of the UUID says otherwise is worth knowing.
    if (mAppleExpirationDate.isValid() && mExpirationDate.isValid() &&
        mAppleExpirationDate.toSecsSinceEpoch() != mExpirationDate.toSecsSinceEpoch())
        issues.append(QStringLiteral("Your Apple Developer account gives another expiration date: %1")
                          .arg(mAppleExpirationDate.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    if (issues.isEmpty()) return {};
    return QStringLiteral("This profile:\n• ") + issues.join(QStringLiteral("\n• "));
}

}  // namespace Apple
