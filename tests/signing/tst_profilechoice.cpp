/*
 * Checks which installed profiles are offered for a team and an app and in what order, which of
 * several is preferred, and when two lists of certificate hashes match. Ten profiles are installed
 * once, before the first test, and the lookup rows all query that same set without changing it.
 * The test of the preferred profile builds its own in memory, and the hash test needs no fixture
 * at all. A change to an installed profile's dates, certificates or identifiers can therefore
 * shift the expected lists of several rows.
 */
#include "TestMain.h"

#include "SigningFixtures.h"
#include "model/ProvisioningProfile.h"
#include "shell/Prefs.h"
#include "signing/Team.h"

using namespace SigningFixtures;

namespace {
// Keeps the list's order, so comparing the result checks the sorting as well as the selection.
QStringList Uuids(const AppSigning::ProfileList& list) {
    QStringList out;
    for (const auto& p : list) out << p->UUID();
    return out;
}
}  // namespace

class TestProfileChoice : public QObject {
    Q_OBJECT

private slots:
    // The identities come first because their certificates go into the profiles. Both dev and dist
    // are put in the keychain's folder, while gone is made elsewhere, so a profile that holds just
    // gone's certificate cannot be used to sign.
    void initTestCase() {
        Prefs::Load();
        const ModelFixtures::Identity dev = AddIdentity(QStringLiteral("dev"), QStringLiteral("Apple Development: Jane Doe (K9XZ4TQW2R)"));
        const ModelFixtures::Identity dist = AddIdentity(QStringLiteral("dist"), QStringLiteral("Apple Distribution: Example (K9XZ4TQW2R)"));
        // A certificate whose identity is not in the keychain.
        const ModelFixtures::Identity gone = ModelFixtures::MakeIdentity(TestSupport::TestRoot() + QStringLiteral("/elsewhere"),
                                                                         QStringLiteral("gone"), QStringLiteral("Apple Distribution: Gone"));
        ClearProfiles();
        using ModelFixtures::ProfileFields;
        // Names are the UUIDs' first letters; expirations set the expected order.
        InstallProfile(Profile(QStringLiteral("D1000000-0000-0000-0000-000000000001"), QStringLiteral("dev-late"), true, {dev.der},
                               QStringLiteral("2030-06-01T00:00:00Z")));
        InstallProfile(Profile(QStringLiteral("D2000000-0000-0000-0000-000000000002"), QStringLiteral("dev-expired"), true, {dev.der},
                               QStringLiteral("2020-01-01T00:00:00Z")));
        // Fits in everything but its certificate, so it shows up just in the row that does not ask
        // for a matching one.
        InstallProfile(Profile(QStringLiteral("D3000000-0000-0000-0000-000000000003"), QStringLiteral("dev-nocert"), true, {gone.der},
                               QStringLiteral("2029-01-01T00:00:00Z")));
        // Carries the distribution certificate but also devices, and the rows expect it among the
        // development profiles. Its expiration in 2031 puts it last.
        ProfileFields adhoc = Profile(QStringLiteral("D4000000-0000-0000-0000-000000000004"), QStringLiteral("adhoc"), true,
                                      {dist.der}, QStringLiteral("2031-01-01T00:00:00Z"));
        InstallProfile(adhoc);
        ProfileFields upper = Profile(QStringLiteral("D5000000-0000-0000-0000-000000000005"), QStringLiteral("dev-upper"), true,
                                      {dev.der}, QStringLiteral("2030-01-01T00:00:00Z"));
        // Differs from the queried identifier in letter case alone and is still expected in the
        // development rows.
        upper.appIdentifier = QStringLiteral("K9XZ4TQW2R.COM.EXAMPLE.APP");
        InstallProfile(upper);
        ProfileFields wildcard = Profile(QStringLiteral("D6000000-0000-0000-0000-000000000006"), QStringLiteral("wildcard"), true,
                                         {dev.der});
        wildcard.appIdentifier = QStringLiteral("K9XZ4TQW2R.com.example.*");
        InstallProfile(wildcard);
        ProfileFields otherTeam = Profile(QStringLiteral("D7000000-0000-0000-0000-000000000007"), QStringLiteral("other-team"), true,
                                          {dev.der}, QStringLiteral("2029-06-01T00:00:00Z"));
        // Team, prefix and identifier change together, so that the profile belongs wholly to the
        // other team. Its date, 2029-06-01, places it between D2 (2020) and D5 (2030-01) when
        // every team is asked for.
        otherTeam.teamIds = {QStringLiteral("OTHERTEAM1")};
        otherTeam.prefixes = {QStringLiteral("OTHERTEAM1")};
        otherTeam.appIdentifier = QStringLiteral("OTHERTEAM1.com.example.app");
        InstallProfile(otherTeam);
        InstallProfile(Profile(QStringLiteral("A1000000-0000-0000-0000-000000000001"), QStringLiteral("dist"), false, {dist.der},
                               QStringLiteral("2030-01-01T00:00:00Z")));
        InstallProfile(Profile(QStringLiteral("A2000000-0000-0000-0000-000000000002"), QStringLiteral("dist-nocert"), false, {gone.der},
                               QStringLiteral("2028-01-01T00:00:00Z")));
        ProfileFields otherApp = Profile(QStringLiteral("A3000000-0000-0000-0000-000000000003"), QStringLiteral("dist-other-app"),
                                         false, {dist.der});
        // Same team and certificate as A1 but another app, so it must stay out of the rows for
        // kBundleID.
        otherApp.appIdentifier = QStringLiteral("K9XZ4TQW2R.com.example.other");
        InstallProfile(otherApp);
    }

    // Each expected list runs from the earliest expiration to the latest. For development that is
    // D2 (2020-01), D5 (2030-01), D1 (2030-06) and D4 (2031-01).
    void profileForAppID_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("appID");
        QTest::addColumn<bool>("development");
        QTest::addColumn<bool>("matchCerts");
        QTest::addColumn<QStringList>("expected");
        const QString d1 = "D1000000-0000-0000-0000-000000000001", d2 = "D2000000-0000-0000-0000-000000000002",
                      d3 = "D3000000-0000-0000-0000-000000000003", d4 = "D4000000-0000-0000-0000-000000000004",
                      d5 = "D5000000-0000-0000-0000-000000000005", d6 = "D6000000-0000-0000-0000-000000000006",
                      d7 = "D7000000-0000-0000-0000-000000000007", a1 = "A1000000-0000-0000-0000-000000000001",
                      a2 = "A2000000-0000-0000-0000-000000000002", a3 = "A3000000-0000-0000-0000-000000000003";
        // The expired profile comes first; an ad hoc profile lists devices and counts as development;
        // the identifier's letter case does not matter; a wildcard never fits.
        QTest::newRow("development, signable") << kTeam << kBundleID << true << true << QStringList{d2, d5, d1, d4};
        // Without the certificate check D3 joins, and its date in 2029 puts it second.
        QTest::newRow("development, any") << kTeam << kBundleID << true << false << QStringList{d2, d3, d5, d1, d4};
        QTest::newRow("distribution, signable") << kTeam << kBundleID << false << true << QStringList{a1};
        // A2 expires in 2028 and so comes before A1, which lasts until 2030.
        QTest::newRow("distribution, any") << kTeam << kBundleID << false << false << QStringList{a2, a1};
        QTest::newRow("identifier case ignored") << kTeam << "Com.Example.App" << false << true << QStringList{a1};
        QTest::newRow("other app") << kTeam << "com.example.other" << false << true << QStringList{a3};
        // Here the asterisk is plain text: the wildcard profile is found by its own identifier and
        // by no app that the pattern would cover.
        QTest::newRow("the wildcard itself") << kTeam << "com.example.*" << true << true << QStringList{d6};
        QTest::newRow("unknown app") << kTeam << "com.example.none" << true << false << QStringList{};
        // An empty team lifts the team condition, which lets D7 in.
        QTest::newRow("every team") << "" << kBundleID << true << true << QStringList{d2, d7, d5, d1, d4};
        QTest::newRow("another team") << "OTHERTEAM1" << kBundleID << true << true << QStringList{d7};
    }
    void profileForAppID() {
        QFETCH(QString, team);
        QFETCH(QString, appID);
        QFETCH(bool, development);
        QFETCH(bool, matchCerts);
        QFETCH(QStringList, expected);
        AppSigning::Team t(team);
        QCOMPARE(t.Identifier(), team);
        QCOMPARE(Uuids(t.ProfileForAppID(appID, development, matchCerts)), expected);
        // The function for the one kind must answer the same list as the general one with the
        // flag, so each row checks both ways in.
        const AppSigning::ProfileList viaKind = development ? t.DevelopmentProfileForAppID(appID, matchCerts)
                                                            : t.DistributionProfileForAppID(appID, matchCerts);
        QCOMPARE(Uuids(viaKind), expected);
    }

    // Of the profiles that fit, the latest to expire is used: after a renewal the expired one is
    // still installed; an expired one only when every one has expired.
    void preferred_data() {
        QTest::addColumn<QStringList>("expirations");  // in the list's order (earliest first, as listed)
        QTest::addColumn<int>("chosen");               // index in that list, -1 for none
        // Counted from the current time, so that past dates stay past and later ones stay ahead
        // whenever the test runs.
        const QString past = QDateTime::currentDateTimeUtc().addDays(-30).toString(Qt::ISODate);
        const QString longPast = QDateTime::currentDateTimeUtc().addDays(-400).toString(Qt::ISODate);
        const QString soon = QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODate);
        const QString late = QDateTime::currentDateTimeUtc().addDays(300).toString(Qt::ISODate);
        QTest::newRow("an expired one and its renewal") << QStringList{past, late} << 1;
        QTest::newRow("two valid ones: the later") << QStringList{soon, late} << 1;
        QTest::newRow("only expired ones: the latest") << QStringList{longPast, past} << 1;
        QTest::newRow("one") << QStringList{past} << 0;
        // Two separate profiles with the same date: a later one has to expire strictly later to
        // take the place of the first.
        QTest::newRow("equal expirations: the first") << QStringList{late, late} << 0;
        QTest::newRow("none") << QStringList{} << -1;
    }
    void preferred() {
        QFETCH(QStringList, expirations);
        QFETCH(int, chosen);
        AppSigning::ProfileList profiles;
        for (int i = 0; i < expirations.size(); ++i) {
            ModelFixtures::ProfileFields fields =
                Profile(QStringLiteral("E%1000000-0000-0000-0000-000000000000").arg(i), QStringLiteral("Bob App Store"), false, {},
                        expirations[i]);
            // Read straight from the property list's XML, so nothing is installed and the profiles
            // of initTestCase play no part.
            profiles.push_back(Apple::ProvisioningProfile::CreateFromPlist(ModelFixtures::PlistXml(fields), false));
            // Stops the row before a null entry can reach Preferred.
            QVERIFY(profiles.back());
        }
        const auto preferred = AppSigning::Team::Preferred(profiles);
        // Compares pointers, not contents, which is what tells the two profiles with equal dates
        // apart.
        QCOMPARE(preferred, chosen < 0 ? nullptr : profiles[size_t(chosen)]);
    }

    // One hash in common is enough, whatever its place: {01, 02} and {03, 02} match through 02. An
    // empty list on either side has nothing in common with the other.
    void compareCertificateHashes_data() {
        QTest::addColumn<QStringList>("a");
        QTest::addColumn<QStringList>("b");
        QTest::addColumn<bool>("expected");
        QTest::newRow("letter case ignored") << QStringList{"AB12"} << QStringList{"ab12"} << true;
        QTest::newRow("any pair") << QStringList{"01", "02"} << QStringList{"03", "02"} << true;
        QTest::newRow("none equal") << QStringList{"01"} << QStringList{"02"} << false;
        QTest::newRow("first empty") << QStringList{} << QStringList{"02"} << false;
        QTest::newRow("second empty") << QStringList{"01"} << QStringList{} << false;
    }
    void compareCertificateHashes() {
        QFETCH(QStringList, a);
        QFETCH(QStringList, b);
        QFETCH(bool, expected);
        QCOMPARE(AppSigning::Team::CompareCertificateHashes(a, b), expected);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
CVT_TEST_MAIN(TestProfileChoice)
#include "tst_profilechoice.moc"
