// The rules of the profile commands' file steps and addresses: ids that may enter a request, the
// developer site's page and the API's delete address with the id percent-encoded, and what an
// install or a move to the trash does with whatever is at the profile's path.

#include "MainWindowTestSupport.h"
#include "TestMain.h"

#include "mainwindow/ProfileFiles.h"
#include "shell/Prefs.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

using namespace MainWindowTest;
using ProfileFiles::FileState;

namespace {

const QString kUUID = QStringLiteral("DDDDDDDD-0000-0000-0000-000000000001");

ModelFixtures::ProfileFields Fixture(const QString& uuid = kUUID) {
    return Fields(uuid, QStringLiteral("Alpha"), Now().addDays(30));
}

// The profile as a listing of the folder reads it from its file there.
std::shared_ptr<Apple::ProvisioningProfile> Listed(const QByteArray& data) {
    const QString path = ProfilesFolder() + QLatin1Char('/') + kUUID + QStringLiteral(".mobileprovision");
    if (!ModelFixtures::WriteFile(path, data)) return nullptr;
    QStringList dups;
    const auto list = Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups);
    return list.size() == 1 ? list.front() : nullptr;
}

}  // namespace

class TestProfileFiles : public QObject {
    Q_OBJECT

    QString mPath;

private slots:
    void initTestCase() {
        Prefs::Load();
        InstallDesktop();
        mPath = ProfilesFolder() + QLatin1Char('/') + kUUID + QStringLiteral(".mobileprovision");
    }

    void init() {
        RemoveInstalledProfiles();
        QDir(TrashFolder()).removeRecursively();
    }

    void appleIDs_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("letters and digits") << "4XK9ab7" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not at Apple") << "-" << false;
        QTest::newRow("slash") << "P1/../P2" << false;
        QTest::newRow("query") << "P1?x=1" << false;
        QTest::newRow("space") << "P 1" << false;
        QTest::newRow("letter outside ASCII") << "P\u00c41" << false;
    }

    void appleIDs() {
        QFETCH(QString, id);
        QFETCH(bool, accepted);
        QCOMPARE(ProfileFiles::IsAppleID(id), accepted);
    }

    void addresses_data() {
        QTest::addColumn<QByteArray>("site");  // CVT_DEVELOPER_SITE_URL; empty: unset
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("deletion");  // with the API at http://127.0.0.1:4567
        QTest::newRow("default site")
            << QByteArray() << "4XK9" << "https://developer.apple.com/account/resources/profiles/review/4XK9"
            << "http://127.0.0.1:4567/v1/profiles/4XK9";
        QTest::newRow("site with a slash") << QByteArray("https://developer.example.test/") << "4XK9"
                                           << "https://developer.example.test/account/resources/profiles/review/4XK9"
                                           << "http://127.0.0.1:4567/v1/profiles/4XK9";
        QTest::newRow("site with a path") << QByteArray("https://example.test/portal") << "P1"
                                          << "https://example.test/portal/account/resources/profiles/review/P1"
                                          << "http://127.0.0.1:4567/v1/profiles/P1";
        QTest::newRow("not an address") << QByteArray("no address") << "P1"
                                        << "https://developer.apple.com/account/resources/profiles/review/P1"
                                        << "http://127.0.0.1:4567/v1/profiles/P1";
        QTest::newRow("delimiters in the id")
            << QByteArray() << "a/../b?c#d" << "https://developer.apple.com/account/resources/profiles/review/a%2F..%2Fb%3Fc%23d"
            << "http://127.0.0.1:4567/v1/profiles/a%2F..%2Fb%3Fc%23d";
    }

    void addresses() {
        QFETCH(QByteArray, site);
        QFETCH(QString, id);
        QFETCH(QString, page);
        QFETCH(QString, deletion);
        if (site.isNull())
            qunsetenv("CVT_DEVELOPER_SITE_URL");
        else
            qputenv("CVT_DEVELOPER_SITE_URL", site);
        qputenv("CVT_ASC_BASE_URL", "http://127.0.0.1:4567");
        QCOMPARE(ProfileFiles::ProfilePageUrl(id).toString(QUrl::FullyEncoded), page);
        QCOMPARE(ProfileFiles::ProfileDeleteUrl(id).toString(QUrl::FullyEncoded), deletion);
        qunsetenv("CVT_DEVELOPER_SITE_URL");
    }

    // What is at the path before: nothing, the profile's own bytes, or other bytes.
    void installAndTrash_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("listed");  // read from the folder by a listing, else known only at Apple
        QTest::addColumn<bool>("install");  // else move to the trash
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("after");  // "mine", "other" or "missing"
        QTest::newRow("install from Apple, nothing there") << "missing" << false << true << true << "mine";
        // What has come under the name since the list was read goes to the trash, not under the bytes.
        QTest::newRow("install from Apple over another file") << "other" << false << true << true << "mine";
        QTest::newRow("install from Apple where its bytes are") << "mine" << false << true << true << "mine";
        QTest::newRow("install an installed profile again") << "mine" << true << true << true << "mine";
        QTest::newRow("install an installed profile whose file went") << "missing" << true << true << false << "missing";
        QTest::newRow("install over a file changed since the list") << "other" << true << true << false << "other";
        QTest::newRow("trash a listed file that went") << "missing" << true << false << false << "missing";
        QTest::newRow("trash Apple's copy, nothing there") << "missing" << false << false << true << "missing";
        QTest::newRow("trash its own file") << "mine" << true << false << true << "missing";
        QTest::newRow("trash a file changed since the list") << "other" << true << false << false << "other";
        QTest::newRow("trash a file from Apple's copy") << "mine" << false << false << true << "missing";
    }

    void installAndTrash() {
        QFETCH(QString, before);
        QFETCH(bool, listed);
        QFETCH(bool, install);
        QFETCH(bool, ok);
        QFETCH(QString, after);
        const QByteArray mine = ModelFixtures::SignedProfile(Fixture());
        const auto profile = listed ? Listed(mine) : RemoteProfile(Fixture(), QStringLiteral("P1"));
        QVERIFY(profile && profile->HasFileData());
        const QByteArray own = listed ? mine : profile->FileData();
        QVERIFY(profile->HoldsFileData(own));
        const QByteArray other = "another profile's bytes";
        QFile::remove(mPath);
        if (before == QLatin1String("mine")) QVERIFY(ModelFixtures::WriteFile(mPath, own));
        if (before == QLatin1String("other")) QVERIFY(ModelFixtures::WriteFile(mPath, other));
        const ino_t inodeBefore = Inode(mPath);

        QString error;
        bool moved = false;
        QString movedAside = QStringLiteral("<untouched>");
        const bool result =
            install ? ProfileFiles::Install(*profile, &error, &movedAside) : ProfileFiles::MoveToTrash(*profile, &moved, &error);
        QCOMPARE(result, ok);
        QCOMPARE(error.isEmpty(), ok);
        const QByteArray expected = after == QLatin1String("mine")    ? own
                                    : after == QLatin1String("other") ? other
                                                                      : QByteArray("<missing>");
        QCOMPARE(FileContent(mPath), expected);
        if (install && ok) {
            // A file that held the bytes is left as it was; otherwise a new file took the old one's
            // place, and nothing half-written is left beside it.
            if (before == QLatin1String("mine")) {
                QCOMPARE(Inode(mPath), inodeBefore);
            } else {
                QVERIFY(Inode(mPath) != inodeBefore);
                QCOMPARE(QFileInfo(mPath).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
            }
            QCOMPARE(QDir(ProfilesFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
        if (install) {
            // Only the other bytes under the name of a profile known only at Apple are moved aside,
            // into the trash, whole.
            const bool aside = before == QLatin1String("other") && !listed;
            QCOMPARE(movedAside, aside ? mPath : QString());
            QCOMPARE(FileContent(TrashedFile(kUUID + QStringLiteral(".mobileprovision"))),
                     aside ? other : QByteArray("<missing>"));
        }
        if (!install) {
            QCOMPARE(moved, before == QLatin1String("mine"));
            QCOMPARE(QFileInfo::exists(TrashedFile(kUUID + QStringLiteral(".mobileprovision"))), moved);
        }
    }

    // A file whose name is not UTF-8 is acted on by the bytes it was listed under: it goes to the
    // trash (under a UTF-8 name there), and a copy of the same UUID under another name stays.
    void aNameThatIsNotUTF8() {
        const QByteArray data = ModelFixtures::SignedProfile(Fixture());
        const QByteArray folder = QFile::encodeName(ProfilesFolder());
        const QByteArray latin1 = folder + "/caf\xe9.mobileprovision";
        QVERIFY(QDir().mkpath(ProfilesFolder()));
        {
            QFile file;
            const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT, 0644);
            QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(file.write(data), data.size());
        }
        QVERIFY(ModelFixtures::WriteFile(mPath, data));
        QStringList dups;
        const auto list = Apple::ProvisioningProfile::GetLocalProfiles(QString(), dups);
        QCOMPARE(int(list.size()), 2);
        const auto odd = list[0]->LocalFile() == latin1 ? list[0] : list[1];
        QCOMPARE(odd->LocalFile(), latin1);
        QCOMPARE(ProfileFiles::PathOf(*odd, nullptr), latin1);
        QCOMPARE(ProfileFiles::StateOfFile(*odd, nullptr, nullptr), FileState::Holds);
        QString error;
        QVERIFY(ProfileFiles::Install(*odd, &error));  // it holds its bytes: nothing to write
        bool moved = false;
        QVERIFY2(ProfileFiles::MoveToTrash(*odd, &moved, &error), qPrintable(error));
        QVERIFY(moved);
        struct stat st {};
        QCOMPARE(::lstat(latin1.constData(), &st), -1);
        QCOMPARE(FileContent(TrashedFile(QStringLiteral("caf%E9.mobileprovision"))), data);
        QCOMPARE(FileContent(mPath), data);
        // Gone since it was listed: a failure, not something done.
        QVERIFY(!ProfileFiles::MoveToTrash(*odd, &moved, &error));
        QVERIFY(!moved);
        QVERIFY(error.contains(QStringLiteral("can no longer be found")));
    }

    void aUUIDThatCannotNameAFile() {
        const auto profile = RemoteProfile(Fixture(QStringLiteral("../../escape")), QStringLiteral("P1"));
        QVERIFY(profile);
        QString error;
        QVERIFY(!ProfileFiles::Install(*profile, &error));
        QCOMPARE(error, QStringLiteral("Its UUID cannot name a file."));
        bool moved = true;
        QVERIFY(!ProfileFiles::MoveToTrash(*profile, &moved, &error));
        QVERIFY(!moved);
        QVERIFY(!QFileInfo::exists(ProfilesFolder() + QStringLiteral("/../../escape.mobileprovision")));
    }

    void aFolderThatRefusesChanges_data() {
        QTest::addColumn<bool>("install");
        QTest::newRow("install") << true;
        QTest::newRow("trash") << false;
    }

    void aFolderThatRefusesChanges() {
        QFETCH(bool, install);
        // Apple's copy over another file, or the installed file of a listed profile.
        const auto profile = install ? RemoteProfile(Fixture(), QStringLiteral("P1")) : Listed(ModelFixtures::SignedProfile(Fixture()));
        QVERIFY(profile);
        const QByteArray there = install ? QByteArray("another profile's bytes") : FileContent(mPath);
        QVERIFY(ModelFixtures::WriteFile(mPath, there));
        const ino_t inodeBefore = Inode(mPath);
        QString error;
        bool moved = false;
        {
            ReadOnlyFolder readOnly(ProfilesFolder());
            if (!readOnly.Works()) QSKIP(kNoReadOnlyFolder);
            const bool result = install ? ProfileFiles::Install(*profile, &error) : ProfileFiles::MoveToTrash(*profile, &moved, &error);
            QVERIFY(!result);
        }
        QVERIFY(!error.isEmpty());
        QVERIFY(!moved);
        QCOMPARE(Inode(mPath), inodeBefore);
        QCOMPARE(FileContent(mPath), there);
        QCOMPARE(QDir(ProfilesFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
};

CVT_TEST_MAIN(TestProfileFiles)
#include "tst_profilefiles.moc"
