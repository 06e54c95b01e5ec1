/*
 * Builds profiles with the helpers of ModelFixtures, bare or signed, and checks what
 * ProvisioningProfile reads from them. A test fills a ProfileFields, turns it into XML or signed
 * data, and passes that to CreateFromPlist, or in Base64 inside a JSON record to
 * CreateFromJSONData. The two report unreadable profiles differently: the first returns null, the
 * second throws. Logging and preferences are set up once before the tests, together with two
 * certificates that several of them share. The log file and the credentials check are state
 * outside the profile, so tests compare the log before and after or put the check back.
 */
#include "TestMain.h"

#include "ModelFixtures.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "model/ApiAccess.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QCryptographicHash>
#include <QTimeZone>

using namespace ModelFixtures;
using Apple::ProvisioningProfile;
using json = nlohmann::ordered_json;

// Makes the type known to Qt's meta-type system, so that a data row can hold a whole
// ProfileFields. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ModelFixtures::ProfileFields)

namespace {
// A log that cannot be opened gives an empty string, the same as an empty log.
QString LogText() {
    QFile f(Core::AppDataDir() + QStringLiteral("/log.txt"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

// The two identities are made once in initTestCase and then just read, so tests can use their DER
// bytes and SHA-1 hashes without depending on one another.
class TestProfile : public QObject {
    Q_OBJECT

    Identity mCert1, mCert2;

private slots:
    // QtTest calls this slot once before the others. Logging comes first, so it is ready when the
    // preferences load and when tests read the log.
    void initTestCase() {
        Logging::Init();
        Prefs::Load();
        const QString dir = TestSupport::TestRoot() + QStringLiteral("/certs");
        mCert1 = MakeIdentity(dir, QStringLiteral("one"), QStringLiteral("Apple Development: One"));
        mCert2 = MakeIdentity(dir, QStringLiteral("two"), QStringLiteral("Apple Distribution: Two"));
    }

    // Signed profiles of each kind read into the right fields.
    void kinds_data() {
        // The fields describe the input, the other columns what must be worked out from it; values
        // that are merely passed through are compared with the fields directly.
        QTest::addColumn<ProfileFields>("fields");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("dev");
        QTest::addColumn<int>("devices");
        QTest::addColumn<QString>("extension");

        // A profile that lists devices is expected to count as a development profile. Three are
        // listed, so the devices column says 3.
        ProfileFields dev;
        dev.devices = Devices(3);
        dev.xcodeManaged = true;
        QTest::newRow("development") << dev << "com.example.app" << true << 3 << ".mobileprovision";

        // Without a device list the profile is a distribution one, and its related devices are an
        // empty list.
        ProfileFields dist;
        dist.name = QStringLiteral("Example App Store");
        QTest::newRow("distribution") << dist << "com.example.app" << false << 0 << ".mobileprovision";

        // With the prefix and its dot removed, the identifier leaves just the asterisk.
        ProfileFields wildcard;
        wildcard.appIdentifier = QStringLiteral("K9XZ4TQW2R.*");
        wildcard.devices = Devices(1);
        QTest::newRow("wildcard") << wildcard << "*" << true << 1 << ".mobileprovision";

        // Covering all devices does not make a development profile: there is no device list, so
        // dev stays false and the count is 0.
        ProfileFields enterprise;
        enterprise.provisionsAllDevices = true;
        QTest::newRow("enterprise") << enterprise << "com.example.app" << false << 0 << ".mobileprovision";

        // Both the other identifier key and the other file extension are covered here; the
        // application identifier must come out the same as under the usual key.
        ProfileFields mac;
        mac.platforms = {QStringLiteral("OSX")};
        mac.appIdentifierKey = QStringLiteral("com.apple.application-identifier");
        QTest::newRow("macOS") << mac << "com.example.app" << false << 0 << ".provisionprofile";
    }
    void kinds() {
        QFETCH(ProfileFields, fields);
        QFETCH(QString, appId);
        QFETCH(bool, dev);
        QFETCH(int, devices);
        QFETCH(QString, extension);
        fields.certificates = {mCert1.der, mCert2.der};
        const QByteArray data = SignedProfile(fields);
        // Makes sure that the input is not bare XML, so the profile has to be found inside the
        // signed data.
        QVERIFY(!data.startsWith("<?xml"));
        const auto p = ProvisioningProfile::CreateFromPlist(data, false);
        QVERIFY(p);
        QCOMPARE(p->UUID(), fields.uuid);
        QCOMPARE(p->Name(), fields.name);
        QCOMPARE(p->AppIDName(), fields.appIdName);
        QCOMPARE(p->ApplicationIdentifier(), appId);
        QCOMPARE(p->ApplicationIdentifierPrefix(), QStringLiteral("K9XZ4TQW2R"));
        // The hashes follow the order of the certificates in the profile, so swapping the two
        // would fail.
        QCOMPARE(p->CertificateHashes(), (QStringList{mCert1.sha1, mCert2.sha1}));
        // The dates carry the UTC zone; reading them as local time would shift them wherever the
        // machine is not on UTC.
        QCOMPARE(p->CreationDate(), QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()));
        QCOMPARE(p->ExpirationDate(), QDateTime(QDate(2026, 3, 1), QTime(10, 0), QTimeZone::utc()));
        QCOMPARE(p->Platforms(), fields.platforms);
        QCOMPARE(p->TeamIDs(), fields.teamIds);
        QCOMPARE(p->TeamID(), QStringLiteral("K9XZ4TQW2R"));
        QCOMPARE(p->TeamName(), fields.teamName);
        QCOMPARE(p->TimeToLive(), 365LL);
        QCOMPARE(p->Version(), 1LL);
        QCOMPARE(p->XcodeManaged(), fields.xcodeManaged);
        QCOMPARE(p->DevProfile(), dev);
        // The fields may have no device list at all, and then the profile must give an empty list.
        QCOMPARE(p->RelatedDevices(), fields.devices.value_or(QStringList()));
        QCOMPARE(int(p->RelatedDevices().size()), devices);
        QCOMPARE(p->RelatedBundleID(), appId);
        // A profile made from file data counts as local and unknown to the developer account, with
        // a dash in place of an account identifier. The test with an API record expects the
        // reverse.
        QVERIFY(p->ExistsLocally());
        QVERIFY(!p->ExistsAtApple());
        QCOMPARE(p->AppleID(), QStringLiteral("-"));
        // The profile keeps the signed bytes it was given, not the XML taken out of them.
        QCOMPARE(p->FileData(), data);
        QCOMPARE(p->Filename(), fields.uuid + extension);
        // Team identifiers are compared without regard to case, so the lower-case form matches
        // too.
        QVERIFY(p->AssociatedWithTeam(QStringLiteral("k9xz4tqw2r")));
        QVERIFY(!p->AssociatedWithTeam(QStringLiteral("OTHER")));
    }

    void applicationIdentifier_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("prefix removed") << "application-identifier" << "K9XZ4TQW2R.com.example.app"
                                        << QStringList{"K9XZ4TQW2R"} << "com.example.app" << "K9XZ4TQW2R";
        // The identifier is matched without regard to case, but the prefix returned keeps the
        // spelling of the prefix list.
        QTest::newRow("case ignored") << "application-identifier" << "k9xz4tqw2r.com.example.app"
                                      << QStringList{"K9XZ4TQW2R"} << "com.example.app" << "K9XZ4TQW2R";
        // Both prefixes are removed although the identifier has them in the opposite order to the
        // list. The combined prefix follows the list, A1 and then B2.
        QTest::newRow("two prefixes") << "application-identifier" << "B2.A1.com.x" << QStringList{"A1", "B2"}
                                      << "com.x" << "A1.B2";
        QTest::newRow("other key") << "com.apple.application-identifier" << "K9XZ4TQW2R.*" << QStringList{"K9XZ4TQW2R"}
                                   << "*" << "K9XZ4TQW2R";
        // Without either key the profile is still made, with an empty application identifier. The
        // prefix comes from its own list and is not affected.
        QTest::newRow("neither key") << "something-else" << "K9XZ4TQW2R.x" << QStringList{"K9XZ4TQW2R"} << "" << "K9XZ4TQW2R";
    }
    void applicationIdentifier() {
        QFETCH(QString, key);
        QFETCH(QString, identifier);
        QFETCH(QStringList, prefixes);
        QFETCH(QString, appId);
        QFETCH(QString, prefix);
        ProfileFields fields;
        fields.appIdentifierKey = key;
        fields.appIdentifier = identifier;
        fields.prefixes = prefixes;
        // Unsigned XML is accepted as well, so this test needs no signer.
        const auto p = ProvisioningProfile::CreateFromPlist(PlistXml(fields), false);
        QVERIFY(p);
        QCOMPARE(p->ApplicationIdentifier(), appId);
        QCOMPARE(p->ApplicationIdentifierPrefix(), prefix);
    }

    // Certificate data is read the lenient way of QByteArray::fromBase64: characters outside the
    // alphabet are passed over, left-over bits make whole bytes only.
    void certificateHashes_data() {
        QTest::addColumn<QString>("data");
        // An empty element still counts as a certificate and gives the hash of zero bytes, so the
        // list keeps two entries.
        QTest::newRow("empty") << "";
        QTest::newRow("whole") << "QUJD";
        QTest::newRow("padded") << "QUI=";
        QTest::newRow("two padding") << "QQ==";
        // One character carries 6 bits, too few for a byte, so nothing is decoded. Two carry 12
        // bits and give one byte, three carry 18 and give two.
        QTest::newRow("one character") << "Q";
        QTest::newRow("two characters") << "QU";
        QTest::newRow("three characters") << "QUJ";
        // Padding in the middle does not end the data: without the equal signs QUJDRU is read, 36
        // bits and so 4 whole bytes.
        QTest::newRow("padding inside") << "QU=JD=RU";
        // The hyphen and underscore belong to the URL alphabet and are skipped, while the plus and
        // slash count, which leaves QUJD+/ to decode.
        QTest::newRow("URL alphabet") << "QU-J_D+/";
        QTest::newRow("spread out") << "  \n\tQ U\r\nJ\tD R\n";
        // Characters outside ASCII become several bytes in UTF-8, and those bytes are passed over
        // like the punctuation. QUJD remains.
        QTest::newRow("other characters") << QStringLiteral("Ä€QU*J,D.");
        QTest::newRow("padding only") << "====";
        // 700 bytes are 233 groups of three and one byte over, so this long value also ends in two
        // padding characters.
        QTest::newRow("certificate") << QString::fromLatin1(QByteArray(700, '\x5a').toBase64());
    }
    void certificateHashes() {
        QFETCH(QString, data);
        ProfileFields fields;
        QByteArray xml = PlistXml(fields);
        // This must match the text PlistXml writes for an empty certificate list, white space
        // included. If that layout changes, this string has to follow.
        const QByteArray empty = "<key>DeveloperCertificates</key>\n\t<array>\n\t</array>";
        // Without this check a layout that does not match would leave the XML unreplaced, and the
        // failure would show up later as a wrong hash list.
        QVERIFY(xml.contains(empty));
        // The real certificate comes second, so its hash also shows that the odd data before it
        // did not disturb what follows.
        xml.replace(empty, "<key>DeveloperCertificates</key><array><data>" + data.toUtf8() + "</data><data>" +
                               mCert1.der.toBase64() + "</data></array>");
        const auto p = ProvisioningProfile::CreateFromPlist(xml, false);
        QVERIFY(p);
        // Qt's own decoder sets the expected result, given the same UTF-8 bytes that stand in the
        // XML.
        const QByteArray bytes = QByteArray::fromBase64(data.toUtf8());
        QCOMPARE(p->CertificateHashes(),
                 (QStringList{QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toUpper()),
                              mCert1.sha1}));
    }

    // Missing keys and values of the wrong kind give no profile and say which key; the content,
    // which can be large, goes nowhere.
    void unreadableKeys_data() {
        // A row either leaves keys out or swaps one piece of the XML for another. The reason must
        // name the key, and for a value of the wrong kind both the expected and the found kind.
        QTest::addColumn<QStringList>("omit");
        QTest::addColumn<QString>("replace");  // "from|to" in the XML
        QTest::addColumn<QString>("why");
        QTest::newRow("no TeamIdentifier") << QStringList{"TeamIdentifier"} << "" << "The key TeamIdentifier is missing.";
        QTest::newRow("TimeToLive as text") << QStringList{} << "<integer>365</integer>|<string>365</string>"
                                            << "The key TimeToLive cannot be read: Expected integer, found string";
        // The date is replaced by its text, which names just the expiration date and so leaves the
        // creation date readable.
        QTest::newRow("unreadable date") << QStringList{} << "2026-03-01T10:00:00Z|someday"
                                         << "The key ExpirationDate cannot be read: The text \"someday\" is not a date.";
        QTest::newRow("IsXcodeManaged as text") << QStringList{} << "<false/>|<string>N</string>"
                                                << "The key IsXcodeManaged cannot be read: Expected boolean, found string";
    }
    void unreadableKeys() {
        QFETCH(QStringList, omit);
        QFETCH(QString, replace);
        QFETCH(QString, why);
        ProfileFields fields;
        fields.omit = omit;
        // The row's name goes into the profile name, which gives the log search below a text that
        // belongs to this row.
        fields.name = QStringLiteral("Marker %1").arg(QTest::currentDataTag());
        QByteArray xml = PlistXml(fields);
        // The first bar splits the two parts, so the replacement may contain bars itself.
        // QByteArray::replace changes all matches in the XML.
        if (!replace.isEmpty()) xml.replace(replace.section(u'|', 0, 0).toUtf8(), replace.section(u'|', 1).toUtf8());
        QString reason;
        // A key that cannot be read gives a null profile and fills in the reason; nothing is
        // thrown, unlike with data that holds no plist.
        QVERIFY(!ProvisioningProfile::CreateFromPlist(SignCms(xml, Signer()), false, &reason));
        QCOMPARE(reason, why);
        // The reason may be logged, but the profile's name comes from its content and must not
        // appear.
        QVERIFY(!LogText().contains(fields.name));
    }

    // Profiles made before Apple wrote IsXcodeManaged (2015 to 2017) read as not managed by Xcode.
    void profileOlderThanIsXcodeManaged() {
        // Leaving out IsXcodeManaged must not lose the profile, whereas a missing TeamIdentifier
        // does: the key is optional and its absence reads as false.
        ProfileFields fields;
        fields.name = QStringLiteral("iOSTeam Provisioning Profile: com.example.legacy");
        fields.creationDate = QStringLiteral("2016-02-11T09:12:45Z");
        fields.expirationDate = QStringLiteral("2017-02-10T09:12:45Z");
        fields.devices = Devices(3);
        fields.certificates = {mCert1.der};
        fields.omit = {QStringLiteral("IsXcodeManaged"), QStringLiteral("DER-Encoded-Profile")};
        const auto p = ProvisioningProfile::CreateFromPlist(SignCms(PlistXml(fields), Signer()), false);
        QVERIFY(p);
        QVERIFY(!p->XcodeManaged());
        // Cell 7 is the last of the eight in a row and shows whether the profile is managed, here
        // N.
        QCOMPARE(p->ListboxData().value(7), QStringLiteral("N"));
        QCOMPARE(p->ExpirationDate(), QDateTime(QDate(2017, 2, 10), QTime(9, 12, 45), Qt::UTC));
        QCOMPARE(p->HelpTag(false), QStringLiteral("This profile:\n\u2022 Has expired"));
    }

    // Data without an XML plist throws, while XML that starts properly but is broken returns null.
    // Callers of CreateFromPlist have to handle both.
    void brokenData() {
        ProfileFields fields;
        QVERIFY_THROWS_EXCEPTION(UnsupportedFormatException, ProvisioningProfile::CreateFromPlist(QByteArray(), false));
        QVERIFY_THROWS_EXCEPTION(UnsupportedFormatException,
                                 ProvisioningProfile::CreateFromPlist(QByteArray("bplist00\xd0\x08", 10), false));
        // Half of the XML with a closing tag added gets past the search for a plist, so the
        // failure comes from parsing.
        const QByteArray xml = PlistXml(fields);
        QVERIFY(!ProvisioningProfile::CreateFromPlist(xml.left(xml.size() / 2) + "</plist>", false));
    }

    // A property list nested deeper than any profile is unreadable, from a file or an API record.
    void deepNesting() {
        ProfileFields fields;
        fields.name = QStringLiteral("Deep marker");
        fields.omit = {QStringLiteral("TeamIdentifier")};  // a readable tree would go to the log
        // Opens and closes 50,000 arrays, far over the depth the plist reader accepts.
        const QByteArray deep = "<key>Deep</key>" + QByteArray("<array>").repeated(50000) + QByteArray("</array>").repeated(50000);
        QByteArray xml = PlistXml(fields);
        // The deep member goes in front of Name inside the root dict, so the rest of the profile
        // stays well formed.
        xml.replace("<key>Name</key>", deep + "\n\t<key>Name</key>");
        // The whole log is compared before and after, so neither of the two attempts may add a
        // line, whatever its wording.
        const QString before = LogText();
        QVERIFY(!ProvisioningProfile::CreateFromPlist(xml, false));
        // The same XML goes in again as the Base64 content of a record. CreateFromJSONData has no
        // null result to give back, so the failure arrives as an exception.
        json record = {{"id", "P"}, {"attributes", {{"profileContent", xml.toBase64().toStdString()}, {"profileState", "ACTIVE"}}},
                       {"relationships", json::object()}};
        QVERIFY_THROWS_EXCEPTION(NilObjectException, ProvisioningProfile::CreateFromJSONData(record));
        QCOMPARE(LogText(), before);
    }

    void helpTagAndRow_data() {
        QTest::addColumn<QString>("expiration");
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("tag");
        // Both times are counted from now, so the rows do not go out of date. The text has whole
        // seconds, and five seconds back is enough for the profile to be expired already.
        const QString future = QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate);
        const QString past = QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODate);
        // Without credentials for the team nothing can be said about the developer account, so a
        // valid profile gets an empty tag and not an empty heading.
        QTest::newRow("fine") << future << false << "";
        QTest::newRow("expired") << past << false << "This profile:\n• Has expired";
        // With credentials, a profile known just from a file is reported as not in the account.
        // That line comes before the expiry.
        QTest::newRow("not at Apple, expired")
            << past << true << "This profile:\n• Does not exist in your Apple Developer account\n• Has expired";
    }
    void helpTagAndRow() {
        QFETCH(QString, expiration);
        QFETCH(bool, credentials);
        QFETCH(QString, tag);
        ProfileFields fields;
        fields.expirationDate = expiration;
        fields.platforms = {QStringLiteral("iOS"), QStringLiteral("xrOS")};
        const auto p = ProvisioningProfile::CreateFromPlist(PlistXml(fields), false);
        QVERIFY(p);
        // The check answers yes for the sample team alone, so the tag shows that the profile
        // passes its own team identifier.
        Apple::ApiAccess::SetCredentialsCheck([credentials](const QString& team) {
            return credentials && team == QLatin1String("K9XZ4TQW2R");
        });
        QCOMPARE(p->HelpTag(), tag);
        // The check belongs to ApiAccess and not to this profile, so an empty one is put in its
        // place before later tests run.
        Apple::ApiAccess::SetCredentialsCheck({});
        const QStringList row = p->ListboxData();
        // The expiration is shown in UTC with a space in place of the T, platforms are joined by a
        // comma, and a profile without devices shows Dist.
        QCOMPARE(row, (QStringList{fields.name, "com.example.app",
                                   QDateTime::fromString(expiration, Qt::ISODate).toUTC().toString("yyyy-MM-dd HH:mm:ss"),
                                   "iOS, xrOS", "Example Team", "365 Days", "Dist", "N"}));
    }

    void fromApiRecord_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("cell2");
        QTest::addColumn<QString>("tag");
        const QString remoteOnly = QStringLiteral("Exists in your Apple Developer account but not on the local machine.");
        // An active profile shows its expiration in cell 2. An invalid one shows the word INVALID
        // there instead of the date.
        QTest::newRow("active") << "ACTIVE" << "2026-03-01 10:00:00" << "This profile:\n• " + remoteOnly;
        // The invalid line stands before the one about the missing local copy, and both share the
        // one heading.
        QTest::newRow("invalid") << "INVALID" << "INVALID"
                                 << "This profile:\n• Is marked as Invalid in your Apple Developer account\n• " + remoteOnly;
    }
    void fromApiRecord() {
        QFETCH(QString, state);
        QFETCH(QString, cell2);
        QFETCH(QString, tag);
        ProfileFields fields;
        // Fixed because the row for an active profile names this date in cell 2.
        fields.expirationDate = QStringLiteral("2026-03-01T10:00:00Z");
        const QByteArray content = SignedProfile(fields);
        // The devices relationship has a meta member but no links, to show that a relationship
        // without a link does not stop the profile from being read.
        json record = {{"type", "profiles"},
                       {"id", "PROF1"},
                       {"attributes", {{"profileContent", content.toBase64().toStdString()}, {"profileState", state.toStdString()}}},
                       {"relationships",
                        {{"bundleId", {{"links", {{"self", "https://api.example/b"}}}}},
                         {"certificates", {{"links", {{"self", "https://api.example/c"}}}}},
                         {"devices", {{"meta", 1}}}}}};
        const auto p = ProvisioningProfile::CreateFromJSONData(record);
        QCOMPARE(p->AppleID(), QStringLiteral("PROF1"));
        QCOMPARE(p->AppleStatus(), state);
        // The reverse of a profile read from a file: known in the account, absent locally.
        QVERIFY(!p->ExistsLocally());
        QVERIFY(p->ExistsAtApple());
        QCOMPARE(p->Invalid(), state == QLatin1String("INVALID"));
        QCOMPARE(p->FileData(), content);
        // From a record the related bundle ID starts empty, although the profile inside has an
        // application identifier; for a file the two are equal.
        QCOMPARE(p->RelatedBundleID(), QString());
        QVERIFY(p->RelatedDevices().isEmpty());
        // After the expiration date the tag gains a line about it, so the comparison is made just
        // before that date. The cell check below holds at any time.
        if (QDateTime::currentDateTimeUtc() < p->ExpirationDate()) QCOMPARE(p->HelpTag(), tag);
        QCOMPARE(p->ListboxData().at(2), cell2);
    }

    // The content of an API record is read the lenient way of QByteArray::fromBase64, like the
    // certificates of a profile.
    void apiContentEncodings_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("one line") << "";
        QTest::newRow("lines of 64") << "lines";
        QTest::newRow("padding and others inside") << "inside";
        QTest::newRow("characters beyond ASCII") << "unicode";
    }
    void apiContentEncodings() {
        QFETCH(QString, how);
        const QByteArray content = SignedProfile(ProfileFields{});
        const QByteArray base64 = content.toBase64();
        QString text;
        // The Base64 text is cut into pieces of 64 characters and the extra characters follow each
        // piece, the last one included, so they also come after the padding.
        for (qsizetype i = 0; i < base64.size(); i += 64) {
            text += QString::fromLatin1(base64.mid(i, 64));
            if (how == QLatin1String("lines")) text += QStringLiteral("\r\n");
            // None of these four belongs to the standard alphabet, so an equal sign in the middle
            // must not end the data, nor may the hyphen and underscore count as values.
            if (how == QLatin1String("inside")) text += QStringLiteral("=-_*");
            // Covers one character within Latin-1, one beyond it, and one that takes two UTF-16
            // units; the record carries them as UTF-8.
            if (how == QLatin1String("unicode")) text += QStringLiteral("\u00e9\u20ac\U0001F600");
        }
        // First shows that Qt's decoder recovers the content from this text, so a failure further
        // down lies in how the record is read.
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), content);
        const json record = {{"id", "P"}, {"attributes", {{"profileContent", text.toStdString()}, {"profileState", "ACTIVE"}}},
                             {"relationships", json::object()}};
        QCOMPARE(ProvisioningProfile::CreateFromJSONData(record)->FileData(), content);
    }

    // One record is changed step by step, and each step must fail with its own exception type. The
    // attributes are erased last because the earlier steps write into them.
    void badApiRecords() {
        json record = {{"id", "P"}, {"attributes", {{"profileContent", "bm90IGEgcHJvZmlsZQ=="}, {"profileState", "ACTIVE"}}},
                       {"relationships", json::object()}};
        QVERIFY_THROWS_EXCEPTION(UnsupportedFormatException, ProvisioningProfile::CreateFromJSONData(record));
        // A readable property list without a UUID gives NilObjectException, the type the deep
        // nesting test expects from a record too.
        ProfileFields fields;
        fields.omit = {QStringLiteral("UUID")};
        record["attributes"]["profileContent"] = PlistXml(fields).toBase64().toStdString();
        QVERIFY_THROWS_EXCEPTION(NilObjectException, ProvisioningProfile::CreateFromJSONData(record));
        // A number where the Base64 text belongs is a wrong type, reported apart from a missing
        // member.
        record["attributes"]["profileContent"] = 12;
        QVERIFY_THROWS_EXCEPTION(IllegalCastException, ProvisioningProfile::CreateFromJSONData(record));
        record.erase("attributes");
        QVERIFY_THROWS_EXCEPTION(KeyNotFoundException, ProvisioningProfile::CreateFromJSONData(record));
    }

    // A missing or misshapen step on the way to devices, links and self gives an empty link and no
    // exception, even if the relationships are not an object.
    void relationshipLink_data() {
        QTest::addColumn<QString>("relationships");
        QTest::addColumn<QString>("link");
        QTest::newRow("present") << R"({"devices":{"links":{"self":"https://x/y"}}})" << "https://x/y";
        // A link under another relationship must not be returned for devices.
        QTest::newRow("no member") << R"({"bundleId":{"links":{"self":"https://x/y"}}})" << "";
        QTest::newRow("no self") << R"({"devices":{"links":{"related":"https://x/y"}}})" << "";
        QTest::newRow("links not an object") << R"({"devices":{"links":"https://x/y"}})" << "";
        QTest::newRow("not an object") << R"([])" << "";
    }
    void relationshipLink() {
        QFETCH(QString, relationships);
        QFETCH(QString, link);
        QCOMPARE(ProvisioningProfile::GetRelationshipLink(json::parse(relationships.toStdString()), QStringLiteral("devices")),
                 link);
    }

    // Only hexadecimal digits and "-" make a file name; anything else names no file.
    void uuidAsFileName_data() {
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("named");
        // The lower-case digits must appear unchanged in the file name.
        QTest::newRow("uuid") << "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9" << true;
        QTest::newRow("traversal") << "../../.bashrc" << false;
        QTest::newRow("slash") << "ABC/DEF" << false;
        QTest::newRow("empty") << "" << false;
        // These are letters but not hexadecimal digits, so the name is refused although it would
        // do no harm in a path.
        QTest::newRow("letters") << "XYZ" << false;
    }
    void uuidAsFileName() {
        QFETCH(QString, uuid);
        QFETCH(bool, named);
        ProfileFields fields;
        fields.uuid = uuid;
        // An unusable UUID does not stop the profile from being made; it takes away the file name
        // and the path.
        const auto p = ProvisioningProfile::CreateFromPlist(PlistXml(fields), false);
        QVERIFY(p);
        QCOMPARE(p->Filename().isEmpty(), !named);
        // With a file name there is a full path, which ends in the profile folder, the UUID and
        // the extension. Without one, file() throws and does not return the bare folder.
        if (named)
            QVERIFY(p->file().endsWith(QStringLiteral("/Library/MobileDevice/Provisioning Profiles/") + uuid + ".mobileprovision"));
        else
            QVERIFY_THROWS_EXCEPTION(NilObjectException, p->file());
    }
};

CVT_TEST_MAIN(TestProfile)
#include "tst_profile.moc"
