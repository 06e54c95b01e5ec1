#include "TestMain.h"

#include "ModelFixtures.h"
#include "core/Paths.h"
#include "model/ProfilesDirectory.h"
#include "model/ProvisioningProfile.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>

using namespace ModelFixtures;
using Apple::ProvisioningProfile;

namespace {
const QString kMobileDevice = QStringLiteral("/Library/MobileDevice/Provisioning Profiles");
const QString kXcode16 = QStringLiteral("/Library/Developer/Xcode/UserData/Provisioning Profiles");

ProfileFields Fields(const QString& uuid, const QString& expiration, const QString& team = QStringLiteral("K9XZ4TQW2R")) {
    ProfileFields fields;
    fields.uuid = uuid;
    fields.expirationDate = expiration;
    fields.teamIds = {team};
    fields.name = uuid;
    return fields;
}

QByteArray SignedProfileBytes(const QByteArray& path) {
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    return file.readAll();
}

QStringList LogLines() {
    QFile f(Core::AppDataDir() + QStringLiteral("/log.txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList Uuids(const std::vector<std::shared_ptr<ProvisioningProfile>>& list) {
    QStringList out;
    for (const auto& p : list) out.append(p->UUID());
    return out;
}
}  // namespace

class TestProfileStore : public QObject {
    Q_OBJECT

    QString mFolder;

    void Put(const QString& name, const QByteArray& data) { QVERIFY(WriteFile(mFolder + QLatin1Char('/') + name, data)); }

private slots:
    void initTestCase() {
        Prefs::Load();
        mFolder = Core::HomeDir() + kMobileDevice;
    }
    void init() {
        QDir(Core::HomeDir() + QStringLiteral("/Library")).removeRecursively();
        Prefs::SetValue(QStringLiteral("xojo_version"), 0);
    }

    void folderFollowsTheXcodeChoice_data() {
        QTest::addColumn<QString>("value");  // JSON
        QTest::addColumn<QString>("folder");
        QTest::newRow("absent") << "null" << kMobileDevice;
        QTest::newRow("0") << "0" << kMobileDevice;
        QTest::newRow("1") << "1" << kXcode16;
        QTest::newRow("2") << "2" << kXcode16;
    }
    void folderFollowsTheXcodeChoice() {
        QFETCH(QString, value);
        QFETCH(QString, folder);
        const auto v = nlohmann::ordered_json::parse(value.toStdString());
        Prefs::SetValue(QStringLiteral("xojo_version"), v.is_null() ? nlohmann::ordered_json("") : v);
        QCOMPARE(Apple::ProfilesDirectory(), Core::HomeDir() + folder);
        // Missing folders list nothing and are not created.
        QStringList none;
        QVERIFY(ProvisioningProfile::GetLocalProfiles(QString(), none).empty());
        QVERIFY(!QFileInfo::exists(Core::HomeDir() + folder));

        // A profile installed in the chosen folder is listed; the other folder's is not.
        const QString other = Core::HomeDir() + (folder == kMobileDevice ? kXcode16 : kMobileDevice);
        QVERIFY(WriteFile(Core::HomeDir() + folder + "/A.mobileprovision", SignedProfile(Fields("AAAA", "2026-01-01T00:00:00Z"))));
        QVERIFY(WriteFile(other + "/B.mobileprovision", SignedProfile(Fields("BBBB", "2026-01-01T00:00:00Z"))));
        QStringList dups;
        QCOMPARE(Uuids(ProvisioningProfile::GetLocalProfiles(QString(), dups)), QStringList{"AAAA"});
    }

    // Good profiles are listed in expiration order; everything else in the folder is skipped.
    void listing() {
        Put("a.mobileprovision", SignedProfile(Fields("A1", "2027-01-01T00:00:00Z")));
        ProfileFields mac = Fields("B1", "2026-01-01T00:00:00Z");
        mac.platforms = {QStringLiteral("OSX")};
        Put("B.PROVISIONPROFILE", SignedProfile(mac));
        Put("c.mobileprovision.bak", SignedProfile(Fields("C1", "2025-01-01T00:00:00Z")));
        Put("notes.txt", SignedProfile(Fields("D1", "2025-01-01T00:00:00Z")));
        Put(".DS_Store", "x");
        Put("empty.mobileprovision", {});
        Put("text.mobileprovision", "just some text");
        const QByteArray signedData = SignedProfile(Fields("E1", "2025-01-01T00:00:00Z"));
        Put("truncated.mobileprovision", signedData.left(signedData.size() / 2) + "</plist>");
        Put("binary.mobileprovision", QByteArray("bplist00\xd1\x01\x02\x51\x61\x51\x62\x08\x0b", 14));
        ProfileFields noTeam = Fields("F1", "2028-01-01T00:00:00Z");
        noTeam.omit = {QStringLiteral("TeamIdentifier")};
        Put("noteam.mobileprovision", SignedProfile(noTeam));
        QVERIFY(QDir().mkpath(mFolder + "/folder.mobileprovision"));
        QCOMPARE(::mkfifo(QFile::encodeName(mFolder + "/fifo.mobileprovision").constData(), 0600), 0);
        const QString elsewhere = TestSupport::TestRoot() + "/elsewhere.mobileprovision";
        QVERIFY(WriteFile(elsewhere, SignedProfile(Fields("G1", "2025-06-01T00:00:00Z"))));
        QVERIFY(QFile::link(elsewhere, mFolder + "/link.mobileprovision"));
        // A name that is not UTF-8 is read by its bytes.
        {
            const QByteArray data = SignedProfile(Fields("I1", "2026-06-01T00:00:00Z"));
            QFile latin1;
            const int fd = ::open((QFile::encodeName(mFolder) + "/caf\xe9.mobileprovision").constData(), O_WRONLY | O_CREAT, 0600);
            QVERIFY(fd >= 0 && latin1.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(latin1.write(data), data.size());
        }
        // A readable profile in a file far larger than any profile is not read, and the log says so.
        Put("huge.mobileprovision", SignedProfile(Fields("H1", "2025-01-01T00:00:00Z")));
        QVERIFY(QFile::resize(mFolder + "/huge.mobileprovision", 5 * 1024 * 1024));

        Logging::Init();
        QStringList dups;
        const auto list = ProvisioningProfile::GetLocalProfiles(QString(), dups);
        QCOMPARE(Uuids(list), (QStringList{"G1", "B1", "I1", "A1"}));
        // Each keeps the path it was listed under, as bytes, and reads its file again for its bytes.
        const QByteArray latin1 = QFile::encodeName(mFolder) + "/caf\xe9.mobileprovision";
        QCOMPARE(list[2]->LocalFile(), latin1);
        QCOMPARE(list[0]->LocalFile(), QFile::encodeName(mFolder) + "/link.mobileprovision");
        QCOMPARE(list[2]->FileData(), SignedProfileBytes(latin1));
        ::unlink(latin1.constData());  // QDir cannot name it
        QVERIFY(dups.isEmpty());
        QVERIFY(list[1]->file().endsWith(kMobileDevice + "/B1.provisionprofile"));
        QFile log(Core::AppDataDir() + "/log.txt");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("huge.mobileprovision is larger than"));
    }

    // A file that gives no profile is named in the log with the reason, once: a listing that finds it
    // as it was says nothing more, and nothing of its content is written.
    void skippedFilesAreLoggedOnce() {
        ProfileFields noTeam = Fields("F1", "2028-01-01T00:00:00Z");
        noTeam.omit = {QStringLiteral("TeamIdentifier")};
        noTeam.name = QStringLiteral("Content marker");
        Put("noteam.mobileprovision", SignedProfile(noTeam));
        Put("prose.mobileprovision", "some prose, no property list");
        Put("good.mobileprovision", SignedProfile(Fields("A1", "2027-01-01T00:00:00Z")));
        Logging::Init();
        QStringList dups;
        for (int round = 0; round < 3; ++round) {
            if (round == 2) {
                // A new reason for the same file is said again.
                ProfileFields noName = Fields("F1", "2028-01-01T00:00:00Z");
                noName.omit = {QStringLiteral("Name")};
                Put("noteam.mobileprovision", SignedProfile(noName));
            }
            QCOMPARE(Uuids(ProvisioningProfile::GetLocalProfiles(QString(), dups)), QStringList{"A1"});
        }
        const QStringList lines = LogLines();
        QCOMPARE(lines.filter(QStringLiteral("noteam.mobileprovision")),
                 (QStringList{"Skipped the profile file noteam.mobileprovision: The key TeamIdentifier is missing.",
                              "Skipped the profile file noteam.mobileprovision: The key Name is missing."}));
        QCOMPARE(lines.filter(QStringLiteral("prose.mobileprovision")),
                 QStringList{"Skipped the profile file prose.mobileprovision: The passed data did not contain a plist"});
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("marker")));
    }

    // A listed profile holds its file's digest, not its bytes: what is read again must be what was
    // listed, and its devices are read again from the file when first wanted.
    void bytesAreReadAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << "";
        QTest::newRow("rewritten") << "rewrite";
        QTest::newRow("removed") << "remove";
    }
    void bytesAreReadAgain() {
        QFETCH(QString, change);
        ProfileFields fields = Fields("AAAA", "2027-01-01T00:00:00Z");
        fields.devices = QStringList{"00008030-000A1B2C3D4E5F60", "a1b2c3d4e5f60718293a4b5c6d7e8f9012345678"};
        const QByteArray data = SignedProfile(fields);
        Put("a.mobileprovision", data);
        QStringList dups;
        const auto list = ProvisioningProfile::GetLocalProfiles(QString(), dups);
        QCOMPARE(int(list.size()), 1);
        const auto& p = list.front();
        QVERIFY(p->DevProfile());
        QVERIFY(p->HoldsFileData(data));
        // The last byte flipped: the signature ends the file, and any fixed byte could be its own.
        QByteArray other = data;
        other.back() = char(other.back() ^ 1);
        QVERIFY(!p->HoldsFileData(other));
        if (change == QLatin1String("rewrite")) Put("a.mobileprovision", SignedProfile(Fields("AAAA", "2027-01-01T00:00:00Z")));
        if (change == QLatin1String("remove")) QVERIFY(QFile::remove(mFolder + QStringLiteral("/a.mobileprovision")));
        QCOMPARE(p->FileData(), change.isEmpty() ? data : QByteArray());
        QCOMPARE(p->RelatedDevices(), change.isEmpty() ? *fields.devices : QStringList());
    }

    // A listing after another reads what the files hold now, and gives profiles of its own: what
    // was done to the profiles of the listing before does not show in them.
    void relisting_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("nothing changed") << "" << QStringList{"Second", "First"};
        QTest::newRow("rewritten, same size") << "rewrite" << QStringList{"Second", "Fresh"};
        QTest::newRow("same bytes, other name") << "rename" << QStringList{"Second", "First"};
        QTest::newRow("unreadable now") << "garbage" << QStringList{"Second"};
        QTest::newRow("removed") << "remove" << QStringList{"Second"};
    }
    void relisting() {
        QFETCH(QString, change);
        QFETCH(QStringList, names);
        ProfileFields first = Fields("AAAA", "2027-01-01T00:00:00Z");
        first.name = QStringLiteral("First");
        ProfileFields second = Fields("BBBB", "2026-01-01T00:00:00Z");
        second.name = QStringLiteral("Second");
        // Without an envelope, whose signature varies in length, a new name of the same length
        // gives a file of the same size.
        Put("a.mobileprovision", PlistXml(first));
        Put("b.mobileprovision", SignedProfile(second));
        QStringList dups;
        const auto before = ProvisioningProfile::GetLocalProfiles(QString(), dups);
        QCOMPARE(Uuids(before), (QStringList{"BBBB", "AAAA"}));
        // Apple's record of the UUID, merged in: the listed profile takes its id there.
        ProfileFields other = first;
        other.name = QStringLiteral("Merged");
        const nlohmann::ordered_json record = {
            {"id", "P1"},
            {"attributes", {{"profileContent", PlistXml(other).toBase64().toStdString()}, {"profileState", "ACTIVE"}}},
            {"relationships", nlohmann::ordered_json::object()}};
        const auto atApple = ProvisioningProfile::CreateFromJSONData(record);
        before[1]->Merge(*atApple);
        QCOMPARE(before[1]->AppleID(), QStringLiteral("P1"));

        const QString a = mFolder + QStringLiteral("/a.mobileprovision");
        if (change == QLatin1String("rewrite")) {
            first.name = QStringLiteral("Fresh");
            const QByteArray data = PlistXml(first);
            QCOMPARE(data.size(), before[1]->FileData().size());
            Put("a.mobileprovision", data);
        } else if (change == QLatin1String("rename")) {
            QVERIFY(QFile::rename(a, mFolder + QStringLiteral("/c.mobileprovision")));
        } else if (change == QLatin1String("garbage")) {
            Put("a.mobileprovision", QByteArray(before[1]->FileData().size(), 'x'));
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(a));
        }
        // Twice, so that a listing from what the one before kept is checked too.
        std::vector<std::shared_ptr<ProvisioningProfile>> earlier = before;
        for (int round = 0; round < 2; ++round) {
            const auto after = ProvisioningProfile::GetLocalProfiles(QString(), dups);
            QStringList listed;
            for (const auto& p : after) {
                listed.append(p->Name());
                QVERIFY(!p->ExistsAtApple());
                for (const auto& e : earlier) QVERIFY(p != e);
            }
            QCOMPARE(listed, names);
            QCOMPARE(after[0]->FileData(), before[0]->FileData());
            for (const auto& p : after)
                if (p->UUID() == QLatin1String("AAAA")) p->Merge(*atApple);
            earlier.insert(earlier.end(), after.begin(), after.end());
        }
    }

    void duplicatesAndTeams_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("uuids");
        QTest::addColumn<QStringList>("dups");
        QTest::newRow("all teams") << "" << QStringList{} << QStringList{"D", "D", "x", "d", "Y"} << QStringList{"D"};
        QTest::newRow("held before") << "" << QStringList{"d"} << QStringList{"D", "D", "x", "d", "Y"} << QStringList{"d"};
        QTest::newRow("team, case ignored") << "k9xz4tqw2r" << QStringList{} << QStringList{"D", "x", "d"} << QStringList{"d"};
        QTest::newRow("other team") << "Z9" << QStringList{} << QStringList{"D", "Y"} << QStringList{};
        QTest::newRow("one of the twins") << "T3" << QStringList{} << QStringList{"D"} << QStringList{};
    }
    void duplicatesAndTeams() {
        QFETCH(QString, team);
        QFETCH(QStringList, before);
        QFETCH(QStringList, uuids);
        QFETCH(QStringList, dups);
        // Three files of one UUID (letter case differs), each of another team in part.
        Put("1.mobileprovision", SignedProfile(Fields("D", "2025-01-01T00:00:00Z")));
        ProfileFields twoTeams = Fields("D", "2025-02-01T00:00:00Z", "Z9");
        twoTeams.teamIds = {"Z9", "T3"};
        Put("2.mobileprovision", SignedProfile(twoTeams));
        Put("3.mobileprovision", SignedProfile(Fields("d", "2025-04-01T00:00:00Z")));
        Put("4.mobileprovision", SignedProfile(Fields("x", "2025-03-01T00:00:00Z")));
        Put("5.mobileprovision", SignedProfile(Fields("Y", "2025-05-01T00:00:00Z", "Z9")));
        QStringList held = before;
        QCOMPARE(Uuids(ProvisioningProfile::GetLocalProfiles(team, held)), uuids);
        QCOMPARE(held, dups);
    }

    // A listing whose answer nobody takes any more (its object deleted, as a later refresh does)
    // stops at its next file. What it learnt before still serves the next listing, which lists all.
    void droppedListingStopsAtItsNextFile() {
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i)
            Put(NumberedUuid(i) + QStringLiteral(".mobileprovision"),
                PlistXml(Fields(NumberedUuid(i), QStringLiteral("2030-01-01T00:00:00Z"))));
        Apple::Testing::ForgetListedProfiles();
        QSemaphore reached, dropped;
        std::atomic<int> files{0};
        Apple::Testing::SetListingFileHook([&] {
            if (files++ != 0) return;
            reached.release();
            dropped.acquire();
        });
        bool answered = false;
        QObject* listing = Apple::StartLocalProfiles(QString(), [&answered](Apple::LocalProfiles) { answered = true; });
        QVERIFY(reached.tryAcquire(1, 20000));
        delete listing;
        dropped.release();
        Apple::Testing::WaitForListings();
        Apple::Testing::SetListingFileHook({});
        QCOMPARE(files.load(), 1);
        QCoreApplication::processEvents();
        QVERIFY(!answered);

        QStringList dups;
        QCOMPARE(ProvisioningProfile::GetLocalProfiles(QString(), dups).size(), size_t(kFiles));
    }

    // Listings wait for each other on a thread of their own: however many are started while one is
    // held, the pool that reads Apple's pages still runs its work at once.
    void listingsHoldNoThreadOfThePagesPool() {
        Put(QStringLiteral("A1.mobileprovision"), PlistXml(Fields(QStringLiteral("A1"), QStringLiteral("2030-01-01T00:00:00Z"))));
        Apple::Testing::ForgetListedProfiles();
        QSemaphore reached, held;
        std::atomic<bool> first{true};
        Apple::Testing::SetListingFileHook([&] {
            if (!first.exchange(false)) return;
            reached.release();
            held.acquire();
        });
        QObject owner;
        const int listings = QThreadPool::globalInstance()->maxThreadCount() + 1;
        int answers = 0;
        for (int i = 0; i < listings; ++i)
            Apple::StartLocalProfiles(QString(), [&answers](Apple::LocalProfiles) { ++answers; }, &owner);
        QVERIFY(reached.tryAcquire(1, 20000));
        QFuture<int> page = QtConcurrent::run([] { return 1; });
        const bool ran = QTest::qWaitFor([&] { return page.isFinished(); }, 10000);
        held.release();
        Apple::Testing::WaitForListings();
        Apple::Testing::SetListingFileHook({});
        QVERIFY(ran);
        QTRY_COMPARE(answers, listings);
    }
};

CVT_TEST_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
