#include "ProvisioningProfile.h"

#include "ApiAccess.h"
#include "JsonAccess.h"
#include "Plist2JSON.h"
#include "core/Exceptions.h"
#include "shell/Logging.h"
#include "shell/Strings.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Apple {

using json = nlohmann::ordered_json;
using namespace JsonAccess;

namespace {

QDateTime UTCDate(const json& value) {
    const QString text = String(value);
    const QDateTime date = Strings::ConvertUTCDate(text);
    if (!date.isValid()) throw InvalidArgumentException(QStringLiteral("Not a readable date: %1").arg(text));
    return date.toUTC();
}

// Base64 read the lenient way of QByteArray::fromBase64: every character outside the alphabet (line
// breaks, indentation, padding) is passed over. A profile holds several certificates of a
// kilobyte or more, so this and the digest below are on the path of every file; an API record
// holds the whole profile so.
template <typename Bytes>
void DecodeBase64(std::string_view text, Bytes& bytes) {
    static constexpr auto kValues = [] {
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
    bytes.resize(text.size() / 4 * 3 + 3);
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    unsigned quad = 0;
    int taken = 0;
    for (size_t i = 0; i < size;) {
        // Four characters of the alphabet at once, the common case between line breaks.
        if (taken == 0 && i + 4 <= size) {
            const int a = kValues[in[i]], b = kValues[in[i + 1]], c = kValues[in[i + 2]], d = kValues[in[i + 3]];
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
        const int value = kValues[in[i++]];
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

QString CertificateHash(const json& value) {
    if (!value.is_string()) (void)String(value);  // raises for another kind
    thread_local std::string der;
    DecodeBase64(value.get_ref<const std::string&>(), der);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    thread_local const std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr),
                                                                           &EVP_MD_free);
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    const unsigned char* hash = digest;
    QByteArray fallback;
    if (!sha1 || !context || EVP_DigestInit_ex2(context.get(), sha1.get(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), der.data(), der.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 20) {
        fallback = QCryptographicHash::hash(QByteArrayView(der.data(), qsizetype(der.size())), QCryptographicHash::Sha1);
        hash = reinterpret_cast<const unsigned char*>(fallback.constData());
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    QString text(40, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 20; ++i) {
        *out++ = QLatin1Char(kHex[hash[i] >> 4]);
        *out++ = QLatin1Char(kHex[hash[i] & 15]);
    }
    return text;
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

ProvisioningProfile::ProvisioningProfile()
    : mAppleID(QStringLiteral("-")), mRelatedDataItems(std::make_shared<RelatedItems>()) {}

ProvisioningProfile::~ProvisioningProfile() = default;

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::CreateFromPlist(const QByteArray& data, bool fromAPI) {
    // The devices' UDIDs, often a hundred, are read apart from the tree; the list's buffer serves
    // every profile of the thread.
    thread_local Plist2JSON::TextList devices{"ProvisionedDevices", {}};
    json tree;
    try {
        tree = Plist2JSON::Parse(data, devices);
    } catch (const XMLException&) {
        return nullptr;
    }

    auto profile = std::make_shared<ProvisioningProfile>();
    profile->mExistsLocally = !fromAPI;
    try {
        profile->mAppIDName = String(Member(tree, "AppIDName"));

        const json& entitlements = Object(Member(tree, "Entitlements"));
        QString appIdentifier;
        if (entitlements.contains("application-identifier"))
            appIdentifier = String(entitlements.at("application-identifier"));
        else if (entitlements.contains("com.apple.application-identifier"))
            appIdentifier = String(entitlements.at("com.apple.application-identifier"));

        profile->mFileData = data;

        const QStringList prefixes = StringArray(Member(tree, "ApplicationIdentifierPrefix"));
        for (const QString& prefix : prefixes) {
            const QString withDot = prefix + QLatin1Char('.');
            const qsizetype at = appIdentifier.indexOf(withDot, 0, Qt::CaseInsensitive);
            if (at >= 0) appIdentifier.remove(at, withDot.size());
        }
        profile->mApplicationIdentifierPrefix = prefixes.join(QLatin1Char('.'));
        profile->mApplicationIdentifier = appIdentifier;

        for (const json& certificate : Array(Member(tree, "DeveloperCertificates")))
            profile->mCertificateHashes.append(CertificateHash(certificate));

        profile->mCreationDate = UTCDate(Member(tree, "CreationDate"));
        profile->mExpirationDate = UTCDate(Member(tree, "ExpirationDate"));
        profile->mName = String(Member(tree, "Name"));
        profile->mPlatforms = StringArray(Member(tree, "Platform"));
        profile->mTeamName = String(Member(tree, "TeamName"));
        profile->mTimeToLive = Integer(Member(tree, "TimeToLive"));
        profile->mUUID = String(Member(tree, "UUID"));
        profile->mVersion = Integer(Member(tree, "Version"));
        profile->mXcodeManaged = Boolean(Member(tree, "IsXcodeManaged"));
        profile->mDevProfile = tree.contains("ProvisionedDevices");
        profile->mTeamIDs = StringArray(Member(tree, "TeamIdentifier"));

        if (!fromAPI) {
            profile->mRelatedBundleID = profile->mApplicationIdentifier;
            if (profile->mDevProfile) {
                // What the tree's array kept is of another kind than text.
                const json& others = Array(tree.at("ProvisionedDevices"));
                if (!others.empty()) (void)String(others.front());
                profile->mPackedDevices = QByteArray(devices.texts.data(), qsizetype(devices.texts.size()));
            }
        }
    } catch (const RuntimeException&) {
        // The log gets the whole tree, the devices in it; without a log nothing is built for it.
        if (Logging::Enabled())
            Logging::WriteLine(QString::fromStdString(
                Plist2JSON::Parse(data).dump(2, ' ', false, json::error_handler_t::replace)));
        return nullptr;
    }
    return profile;
}

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::Copy() const {
    auto copy = std::make_shared<ProvisioningProfile>(*this);
    copy->mRelatedDataItems = std::make_shared<RelatedItems>(*mRelatedDataItems);
    return copy;
}

std::shared_ptr<ProvisioningProfile> ProvisioningProfile::CreateFromJSONData(const json& record) {
    const json& attributes = Member(record, "attributes");
    const json& text = Member(attributes, "profileContent");
    if (!text.is_string()) (void)String(text);  // raises for another kind
    QByteArray content;
    DecodeBase64(text.get_ref<const std::string&>(), content);
    auto profile = CreateFromPlist(content, true);
    if (!profile) throw NilObjectException(QStringLiteral("The profile content could not be read"));
    profile->mAppleStatus = Text(Member(attributes, "profileState"));
    profile->mAppleID = Text(Member(record, "id"));

    const json& relationships = Member(record, "relationships");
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
    if (issues.isEmpty()) return {};
    return QStringLiteral("This profile:\n• ") + issues.join(QStringLiteral("\n• "));
}

}  // namespace Apple
