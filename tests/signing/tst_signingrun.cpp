#include "TestMain.h"

#include "SigningFixtures.h"
#include "LoopStall.h"
#include "NoPrivateTempDir.h"
#include "Processes.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/FileTree.h"
#include "core/Paths.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSError.h"
#include "shell/Prefs.h"
#include "platform/Declares.h"
#include "shell/Desktop.h"
#include "signing/AppSigning.h"
#include "signing/Signer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace SigningFixtures;

namespace {

const QString kDevName = QStringLiteral("Apple Development: Jane O'Doe (K9XZ4TQW2R)");
const QString kDistName = QStringLiteral("Apple Distribution: Example Ltd (K9XZ4TQW2R)");
const QString kDevUUID = QStringLiteral("D1000000-0000-0000-0000-00000000000D");
const QString kDistUUID = QStringLiteral("A1000000-0000-0000-0000-00000000000A");
const QString kAppIdentifier = QStringLiteral("K9XZ4TQW2R.com.example.app");

// The work copy inside the run's folder: the app work folder is named like the chosen app's folder.
const QString kWork = QStringLiteral("<run>/Bob's Builds");
const QString kWorkApp = kWork + QStringLiteral("/Bob's App.app");

const QStringList kEverything = {QStringLiteral("Bob's App.app"), QStringLiteral("Bob's App.app.dSYM"),
                                 QStringLiteral("Bob's App.ipa"), QStringLiteral("Bob's App.xcarchive"),
                                 QStringLiteral("DistributionSummary.plist"), QStringLiteral("ExportOptions.plist"),
                                 QStringLiteral("Packaging.log"), QStringLiteral("entitlements.plist")};

// Moves what it is given into a trash folder of the test and records its name, or refuses one name
// (after letting another process act, when beforeRefusing is set); it may keep one name instead of
// putting it back.
class TrashRecorder : public Desktop::Services {
public:
    explicit TrashRecorder(QString refused = {}) : mRefused(std::move(refused)) {}
    bool MoveToTrash(const QString& path, QString* error, QString* inTrash) override {
        const QString name = QFileInfo(path).fileName();
        if (name == mRefused) {
            if (beforeRefusing) beforeRefusing();
            *error = QStringLiteral("Operation not permitted");
            return false;
        }
        trashed << name;
        const QString bin = TestSupport::TestRoot() + QStringLiteral("/trash/%1").arg(++mCount);
        QDir().mkpath(bin);
        if (inTrash) *inTrash = bin + QLatin1Char('/') + name;
        return QFile::rename(path, bin + QLatin1Char('/') + name);
    }
    bool PutBackFromTrash(const QString& inTrash, const QString& path, QString* error) override {
        putBack << QFileInfo(path).fileName();
        if (QFileInfo(path).fileName() != notPutBack && QFile::rename(inTrash, path)) return true;
        *error = QStringLiteral("cannot put back");
        return false;
    }
    QStringList trashed, putBack;
    std::function<void()> beforeRefusing;
    QString notPutBack;

private:
    QString mRefused;
    int mCount = 0;
};

// Opens a FIFO's writing end again and again until told to stop, so that a reader that opened it
// (as a copy that follows no rule would) gets an end of file instead of waiting for ever.
class FifoWriter {
public:
    explicit FifoWriter(const QString& path)
        : mThread([this, path = QFile::encodeName(path)] {
              while (!mStop) {
                  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) ::close(fd);
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~FifoWriter() {
        mStop = true;
        mThread.join();
    }

private:
    std::atomic_bool mStop{false};
    std::thread mThread;
};

// Makes the item immutable for as long as it lives (root only), and mutable again however the
// test ends, so the folder can be removed.
class Immutable {
public:
    explicit Immutable(const QString& path) : mPath(path) {
        mSet = Core::RunTool("/usr/bin/chattr", {"+i", path}).exitStatus == 0;
    }
    ~Immutable() {
        if (mSet) Core::RunTool("/usr/bin/chattr", {"-i", mPath});
    }
    bool Set() const { return mSet; }

private:
    QString mPath;
    bool mSet = false;
};

// A run in a process of a user whom file modes bind: nobody (through setpriv or runuser) where the
// tests run as root, else this user. Its HOME, with the keychain's identities, the installed
// profiles, a trash and the app's folder, lies in a folder under /tmp that such a process can
// reach, with copies of the programs, for the build folder may lie where it cannot go (/root).
class OtherUser {
public:
    OtherUser() {
        QByteArray pattern("/tmp/cvt-user-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            mSkip = "no folder can be made in /tmp";
            return;
        }
        mRoot = QFile::decodeName(pattern);
        ::chmod(pattern.constData(), 0755);
        mAsRoot = ::geteuid() == 0;
        const passwd* nobody = mAsRoot ? ::getpwnam("nobody") : nullptr;
        if (mAsRoot && !nobody) {
            mSkip = "the tests run as root and there is no user nobody";
            return;
        }
        mUid = mAsRoot ? nobody->pw_uid : ::geteuid();
        if (mAsRoot) {
            if (QFileInfo("/usr/bin/setpriv").isExecutable())
                mWrapper = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
            else if (QFileInfo("/usr/sbin/runuser").isExecutable())
                mWrapper = {"/usr/sbin/runuser", "-m", "-u", "nobody", "--"};
            else {
                mSkip = "the tests run as root, and neither setpriv nor runuser can start a process as nobody";
                return;
            }
        }
        QDir().mkpath(Bin());
        const QString tools = QStringLiteral(CVT_APPLE_TOOLS_DIR);
        bool copied = QFile::copy(QStringLiteral(CVT_SIGNING_CHILD), Bin() + "/cvt_signing_child") &&
                      QFile::copy(tools + "/cvt_appletools", Bin() + "/cvt_appletools") &&
                      QFile::copy(Core::ToolPath("security"), Bin() + "/security");
        for (const char* tool : {"codesign", "xcodebuild", "dsymutil", "xattr"})
            copied = copied && QFile::link("cvt_appletools", Bin() + "/" + tool);
        for (const char* program : {"cvt_signing_child", "cvt_appletools", "security"})
            ::chmod(QFile::encodeName(Bin() + "/" + QLatin1String(program)).constData(), 0755);
        if (!copied) mSkip = "the programs cannot be copied to " + mRoot;
    }
    ~OtherUser() {
        if (mRoot.isEmpty()) return;
        Core::RunTool("/bin/chmod", {"-R", "u+rwX", mRoot});
        QDir(mRoot).removeRecursively();
    }

    QString Skip() const { return mSkip; }
    QString Home() const { return mRoot + "/home"; }
    QString Folder() const { return Home() + "/Bob's Builds"; }
    QString Trash() const { return Home() + "/.local/share/Trash"; }
    QString Log() const { return Home() + "/tool-calls.log"; }
    QString PrivateTemp() const { return Home() + QStringLiteral("/tmp/corvinet-%1").arg(mUid); }
    bool AsRoot() const { return mAsRoot; }

    // A HOME with the test's identities and profiles, an earlier item in the trash and the app in
    // its folder, all the user's own. Answers the app.
    QString MakeHome(const QString& identities, const QString& profiles) {
        const QString data = Home() + "/.local/share";
        for (const char* sub : {"/tmp", "/.config", "/.cache", "/.local/share/Trash/info"}) QDir().mkpath(Home() + QLatin1String(sub));
        QDir().mkpath(data + "/com.corvinet.Corvinet");
        QDir().mkpath(Home() + "/Library/MobileDevice");
        Core::RunTool("/bin/cp", {"-a", identities, data + "/com.corvinet.Corvinet/identities"});
        Core::RunTool("/bin/cp", {"-a", profiles, Home() + "/Library/MobileDevice/Provisioning Profiles"});
        ModelFixtures::WriteFile(Trash() + "/files/Bob's App.xcarchive/Info.plist", "an archive trashed long ago");
        ModelFixtures::WriteFile(Trash() + "/info/Bob's App.xcarchive.trashinfo",
                                 "[Trash Info]\nPath=/somewhere/Bob's App.xcarchive\nDeletionDate=2024-03-01T10:00:00\n");
        const QString app = MakeApp(Folder());
        if (mAsRoot) Core::RunTool("/bin/chown", {"-R", "nobody:nogroup", Home()});
        ::chmod(QFile::encodeName(Home()).constData(), 0700);
        return app;
    }

    // Whether the user reaches the programs and the HOME: a run that cannot start proves nothing.
    bool Reaches() {
        const QStringList out = Start({"tempdir"});
        return out.size() == 1 && out.first() == PrivateTemp();
    }

    struct Outcome {
        bool ok = false;
        QStringList shown;
        QStringList output;
    };
    Outcome Sign(const QString& app) {
        Outcome outcome;
        outcome.output = Start({"sign", app});
        for (const QString& line : outcome.output) {
            if (line.startsWith("message: ")) outcome.shown << line.mid(9);
            if (line == "result: true") outcome.ok = true;
        }
        return outcome;
    }

private:
    QString Bin() const { return mRoot + "/bin"; }

    QStringList Start(const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"CVT_DELAY_", "CVT_FAIL_", "CVT_CRASH_", "CVT_IDENTITIES_DIR"})
            for (const QString& key : env.keys())
                if (key.startsWith(QLatin1String(name))) env.remove(key);
        env.insert("HOME", Home());
        env.insert("XDG_DATA_HOME", Home() + "/.local/share");
        env.insert("XDG_CONFIG_HOME", Home() + "/.config");
        env.insert("XDG_CACHE_HOME", Home() + "/.cache");
        env.insert("TMPDIR", Home() + "/tmp");
        for (const char* tool : {"codesign", "xcodebuild", "dsymutil", "xattr", "security"})
            env.insert(QStringLiteral("CVT_TOOL_%1").arg(QString::fromLatin1(tool).toUpper()), Bin() + "/" + tool);
        env.insert("CVT_TOOL_LOG", Log());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList command = mWrapper + QStringList{Bin() + "/cvt_signing_child"} + arguments;
        process.start(command.first(), command.mid(1));
        if (!process.waitForFinished(120000)) process.kill();
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    QString mRoot;
    QString mSkip;
    QStringList mWrapper;
    uid_t mUid = 0;
    bool mAsRoot = false;
};

// The desktop's own trash, which refuses one name as a trash that is full or read-only would.
class RefusingTrash : public Desktop::Services {
public:
    explicit RefusingTrash(QString refused) : mRefused(std::move(refused)) {}
    bool MoveToTrash(const QString& path, QString* error, QString* inTrash) override {
        if (QFileInfo(path).fileName() != mRefused) return Services::MoveToTrash(path, error, inTrash);
        *error = QStringLiteral("Operation not permitted");
        return false;
    }

private:
    QString mRefused;
};

QByteArray NestedArraysXml(int depth) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + QByteArray("<array>").repeated(depth) +
           QByteArray("</array>").repeated(depth) + "\n</plist>\n";
}

// A binary property list of arrays nested depth deep, each object holding the next.
QByteArray NestedArraysBinary(int depth) {
    QByteArray out("bplist00");
    QList<quint32> offsets;
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian(v, b.data());
        return b;
    };
    for (int i = 0; i < depth - 1; ++i) {
        offsets << quint32(out.size());
        out += char(0xA1) + be32(quint32(i + 1));
    }
    offsets << quint32(out.size());
    out += char(0xA0);
    const quint64 table = quint64(out.size());
    for (quint32 o : offsets) out += be32(o);
    QByteArray trailer(6, '\0');
    trailer += char(4);
    trailer += char(4);
    QByteArray q(8, '\0');
    qToBigEndian(quint64(offsets.size()), q.data());
    trailer += q;
    qToBigEndian(quint64(0), q.data());
    trailer += q;
    qToBigEndian(table, q.data());
    trailer += q;
    return out + trailer;
}

}  // namespace

class TestSigningRun : public QObject {
    Q_OBJECT

    ModelFixtures::Identity mDev, mDist, mStranger;
    QString mFolder;  // holds the chosen app
    QString mApp;
    QByteArray mDevProfile;

    void InstallStandardProfiles() {
        ClearProfiles();
        mDevProfile = InstallProfile(Profile(kDevUUID, QStringLiteral("Bob Development"), true, {mDev.der}));
        InstallProfile(Profile(kDistUUID, QStringLiteral("Bob App Store"), false, {mDist.der}));
    }

    // `security` through the recording double, which works that long before the keychain stand-in
    // answers; while it does the file busy (when given) exists.
    static void SlowSecurity(int ms, const QString& busy = {}) {
        qputenv("CVT_SECURITY_STANDIN", QFile::encodeName(Core::ToolPath("security")));
        qputenv("CVT_TOOL_SECURITY", CVT_APPLE_TOOLS_DIR "/security");
        qputenv("CVT_DELAY_SECURITY", QByteArray::number(ms));
        if (!busy.isEmpty()) qputenv("CVT_TOOL_BUSY", QFile::encodeName(busy));
    }

    // The desktop's trash, emptied but for an item trashed long ago under a name a run places.
    static QString FreshTrash() {
        const QString trash = Core::ApplicationSupportDir() + "/Trash";
        QDir(trash).removeRecursively();
        ModelFixtures::WriteFile(trash + "/files/Bob's App.xcarchive/Info.plist", "an archive trashed long ago");
        ModelFixtures::WriteFile(trash + "/info/Bob's App.xcarchive.trashinfo",
                                 "[Trash Info]\nPath=/somewhere/Bob's App.xcarchive\nDeletionDate=2024-03-01T10:00:00\n");
        return trash;
    }

    QString Entitlements(const QByteArray& body) {
        const QString path = TestSupport::TestRoot() + QStringLiteral("/My Projects/ent's.plist");
        ModelFixtures::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n");
        return path;
    }

private slots:
    void initTestCase() {
        Prefs::Load();
        UseToolStandins();
        mDev = AddIdentity(QStringLiteral("dev"), kDevName);
        mDist = AddIdentity(QStringLiteral("dist"), kDistName);
        mStranger = ModelFixtures::MakeIdentity(TestSupport::TestRoot() + QStringLiteral("/elsewhere"), QStringLiteral("stranger"),
                                                QStringLiteral("Apple Distribution: Stranger"));
        mFolder = TestSupport::TestRoot() + QStringLiteral("/My Projects/Bob's Builds");
    }

    void init() {
        RemoveAll(mFolder);
        QDir().mkpath(mFolder);
        mApp = MakeApp(mFolder);
        InstallStandardProfiles();
        ClearToolCalls();
    }

    void cleanup() {
        for (const char* how : {"CVT_FAIL_", "CVT_CRASH_", "CVT_HANG_", "CVT_FLOOD_", "CVT_HOLD_"})
            for (const char* tool : {"CODESIGN", "XCODEBUILD", "DSYMUTIL", "XATTR"}) qunsetenv((QByteArray(how) + tool).constData());
        for (const char* how : {"CVT_DELAY_", "CVT_WRITE_"})
            for (const char* tool : {"CODESIGN", "XCODEBUILD", "DSYMUTIL", "XATTR"}) qunsetenv((QByteArray(how) + tool).constData());
        for (const char* name : {"CVT_SECURITY_STANDIN", "CVT_TOOL_SECURITY", "CVT_DELAY_SECURITY", "CVT_TOOL_BUSY"}) qunsetenv(name);
        UseToolStandins();
        Desktop::SetServices(nullptr);
        AppSigning::SetMessageHandler(nullptr);
        AppSigning::SetPlacementObserver(nullptr);
        // Whatever the outcome, the run's private folder is gone, and no staging folder is left.
        QCOMPARE(LeftRunFolders(), QStringList());
        QVERIFY(QDir(mFolder).entryList({".corvinet-copy-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        QVERIFY(!AppSigning::RunUnderWay());
    }

    void wholeRun_data() {
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("withEntitlements");
        QTest::addColumn<bool>("frameworks");
        QTest::newRow("team, entitlements, frameworks") << kTeam << true << true;
        QTest::newRow("every team, no entitlements file") << QString() << false << true;
        QTest::newRow("no Frameworks folder") << kTeam << true << false;
    }
    void wholeRun() {
        QFETCH(QString, team);
        QFETCH(bool, withEntitlements);
        QFETCH(bool, frameworks);
        AppOptions options;
        options.frameworks = frameworks;
        mApp = MakeApp(mFolder, options);
        const QString entitlements = withEntitlements
            ? Entitlements("<dict><key>aps-environment</key><string>production</string>"
                           "<key>get-task-allow</key><false/><key>application-identifier</key><string>wrong</string></dict>")
            : QString();

        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), entitlements.isEmpty() ? QFileInfo() : QFileInfo(entitlements), team));
        QCOMPARE(messages.shown, QStringList());

        // Every path reaches each tool as one argument, in this order.
        QList<QStringList> expected;
        expected << QStringList{"dsymutil", "-o", kWorkApp + ".dSYM", kWorkApp + "/Bob's App"};
        expected << QStringList{"xattr", "-cr", kWorkApp};
        if (frameworks) {
            for (const QString fw : {"A Kit.framework", "Zeta.framework"}) {
                expected << QStringList{"codesign", "--remove-signature", kWorkApp + "/Frameworks/" + fw};
                expected << QStringList{"codesign", "--force", "--sign", mDev.sha1, kWorkApp + "/Frameworks/" + fw};
            }
        }
        expected << QStringList{"codesign", "--entitlements", kWork + "/entitlements.plist", "--force", "--sign", mDev.sha1, kWorkApp};
        expected << QStringList{"codesign", "-dvv", kWorkApp};
        expected << QStringList{"xcodebuild", "-exportArchive", "-archivePath", kWork + "/Bob's App.xcarchive",
                                "-exportOptionsPlist", "<run>/archive-options.plist", "-exportPath", kWork};
        QCOMPARE(ToolCalls(), expected);

        // Everything the run made lies next to the chosen app, which is now the signed copy.
        QCOMPARE(Names(mFolder), kEverything);
        QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
        QCOMPARE(ReadFile(mApp + "/embedded.mobileprovision"), mDevProfile);

        QStringList ents{"application-identifier: string = " + kAppIdentifier,
                         "com.apple.developer.team-identifier: string = K9XZ4TQW2R", "get-task-allow: boolean = true",
                         "keychain-access-groups: array", "keychain-access-groups[0]: string = " + kAppIdentifier};
        if (withEntitlements) ents << "aps-environment: string = production";
        ents.sort();
        QCOMPARE(PlistTyped(mFolder + "/entitlements.plist"), ents);
        QCOMPARE(PlistTyped(mApp + "/archived-expanded-entitlements.xcent"),
                 QStringList({"application-identifier: string = " + kAppIdentifier, "keychain-access-groups: array",
                              "keychain-access-groups[0]: string = " + kAppIdentifier}));

        const QString archive = mFolder + "/Bob's App.xcarchive";
        QCOMPARE(Names(archive), QStringList({"Info.plist", "Products", "dSYMs"}));
        QCOMPARE(Names(archive + "/Products/Applications"), QStringList{"Bob's App.app"});
        QCOMPARE(Names(archive + "/dSYMs"), QStringList{"Bob's App.app.dSYM"});
        QCOMPARE(PlistTyped(archive + "/Info.plist"),
                 QStringList({"ApplicationProperties.ApplicationPath: string = Applications/Bob's App.app",
                              "ApplicationProperties.CFBundleIdentifier: string = com.example.app",
                              "ApplicationProperties.CFBundleShortVersionString: string = 1.2",
                              "ApplicationProperties.CFBundleVersion: string = 42", "ApplicationProperties.IconPaths: array",
                              "ApplicationProperties.SigningIdentity: string = " + kDevName,
                              "ApplicationProperties: dict", "ArchiveVersion: integer = 2", "CreationDate: date",
                              "Name: string = Bob's App"}));

        // The export options as xcodebuild read them: the distribution profile's team and UUID.
        QCOMPARE(PlistTyped(mFolder + "/ExportOptions.plist"),
                 QStringList({"manageAppVersionAndBuildNumber: boolean = false", "method: string = app-store-connect",
                              "provisioningProfiles.com.example.app: string = " + kDistUUID, "provisioningProfiles: dict",
                              "teamID: string = K9XZ4TQW2R"}));
    }

    // The archive is named after CFBundleName when the app has no display name.
    void archiveNameWithoutDisplayName() {
        AppOptions options;
        options.displayName.clear();
        options.frameworks = false;
        mApp = MakeApp(mFolder, options);
        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QVERIFY(PlistTyped(mFolder + "/Bob's App.xcarchive/Info.plist").contains("Name: string = Bob's App"));
    }

    // A failed run shows its failure once and leaves the user's folder exactly as it was: the chosen
    // bundle keeps its own profile and signatures, and nothing is put beside it.
    void failureShownOnce_data() {
        QTest::addColumn<QString>("failVariable");
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QString>("profiles");  // "" standard, else which profiles to install
        QTest::addColumn<QString>("message");   // the one message, or the start of it

        QTest::newRow("no distribution profile") << "" << "" << "dev"
            << "No matching distribution profile found.\n\nNo distribution profile that matches the team K9XZ4TQW2R and the "
               "application identifier com.example.app which matches any of your installed signing certificates was found.";
        QTest::newRow("distribution certificate missing") << "" << "" << "dev,distStranger"
            << "Missing distribution certificate\n\nYou don't have any distribution certificates on your computer that match "
               "the installed distribution profiles for this app.";
        QTest::newRow("no development profile") << "" << "" << "dist"
            << "No matching development profile found.\n\nNo development profile that matches the team K9XZ4TQW2R and the "
               "application identifier com.example.app which matches any of your installed signing certificates was found.";
        QTest::newRow("development certificate missing") << "" << "" << "dist,devStranger"
            << "Missing development certificate\n\nYou don't have any development certificates on your computer that match "
               "the installed development profiles for this app.";
        QTest::newRow("dsymutil fails: its output") << "CVT_FAIL_DSYMUTIL" << "Bob" << ""
            << "error: cannot parse the debug map for '" + kWorkApp + "/Bob's App': No such file or directory";
        QTest::newRow("xattr fails: its output") << "CVT_FAIL_XATTR" << "Bob" << ""
            << "xattr: [Errno 1] Operation not permitted: '" + kWorkApp + "'";
        QTest::newRow("a framework's signing fails: codesign's output") << "CVT_FAIL_CODESIGN" << "Zeta.framework" << ""
            << kWorkApp + "/Frameworks/Zeta.framework: errSecInternalComponent";
        QTest::newRow("the app's signing fails: codesign's output") << "CVT_FAIL_CODESIGN" << "--entitlements" << ""
            << kWorkApp + ": errSecInternalComponent";
        QTest::newRow("codesign ends without a word: how it ended") << "CVT_CRASH_CODESIGN" << "Zeta.framework" << ""
            << "codesign ended abnormally, without a message.";
        QTest::newRow("dsymutil ends without a word") << "CVT_CRASH_DSYMUTIL" << "Bob" << ""
            << "dsymutil ended abnormally, without a message.";
        QTest::newRow("export ends without a word") << "CVT_CRASH_XCODEBUILD" << "xcarchive" << ""
            << "xcodebuild ended abnormally, without a message.";
        QTest::newRow("no signature to read back") << "CVT_FAIL_CODESIGN" << "-dvv" << ""
            << "Couldn't get signing identity for the app";
        QTest::newRow("export fails: xcodebuild's output") << "CVT_FAIL_XCODEBUILD" << "xcarchive" << ""
            << "Command line invocation:";
        QTest::newRow("profile file not named after its UUID") << "" << "" << "devRenamed,dist"
            << QString("\u201c") + kDevUUID + ".mobileprovision\u201d";
    }
    void failureShownOnce() {
        QFETCH(QString, failVariable);
        QFETCH(QString, failOn);
        QFETCH(QString, profiles);
        QFETCH(QString, message);
        if (!failVariable.isEmpty()) qputenv(failVariable.toLatin1().constData(), failOn.toUtf8());
        if (!profiles.isEmpty()) {
            ClearProfiles();
            const QStringList wanted = profiles.split(',');
            if (wanted.contains("dev")) InstallProfile(Profile(kDevUUID, "Bob Development", true, {mDev.der}));
            if (wanted.contains("devStranger")) InstallProfile(Profile(kDevUUID, "Bob Development", true, {mStranger.der}));
            if (wanted.contains("devRenamed"))
                InstallProfile(Profile(kDevUUID, "Bob Development", true, {mDev.der}), "renamed.mobileprovision");
            if (wanted.contains("dist")) InstallProfile(Profile(kDistUUID, "Bob App Store", false, {mDist.der}));
            if (wanted.contains("distStranger")) InstallProfile(Profile(kDistUUID, "Bob App Store", false, {mStranger.der}));
        }
        // A vendor's signature on a framework, which a half-done run would have replaced.
        ModelFixtures::WriteFile(mApp + "/Frameworks/Zeta.framework/_CodeSignature/CodeResources", "Authority=Zeta Vendor\n");
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().startsWith(message) || messages.shown.first().contains(message),
                 qPrintable(messages.shown.first()));
        if (failVariable == QLatin1String("CVT_FAIL_XCODEBUILD")) {
            QVERIFY(messages.shown.first().contains("error: exportArchive: No signing certificate"));
            QVERIFY(messages.shown.first().endsWith("** EXPORT FAILED **"));
        }
        QCOMPARE(Tree(mFolder), before);
    }

    // A tool that ends without an error but without the output its step must make fails the run with
    // its words; the user's folder and the trash stay as they were.
    void toolEndsWithoutItsOutput_data() {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");  // the start of the one message
        QTest::addColumn<QString>("said");     // what the tool said, shown with it; "" for nothing
        QTest::newRow("the export writes nothing") << "CVT_SKIP_XCODEBUILD" << "xcarchive"
            << "xcodebuild ended without an error, but wrote no .ipa into the export folder." << "** EXPORT SUCCEEDED **";
        QTest::newRow("the export writes into a sub-folder") << "CVT_EXPORT_SHAPE" << "subfolder"
            << "xcodebuild ended without an error, but wrote no .ipa into the export folder." << "** EXPORT SUCCEEDED **";
        QTest::newRow("the export writes an empty .ipa") << "CVT_EXPORT_SHAPE" << "empty"
            << "xcodebuild ended without an error, but the .ipa it wrote is empty: \u201cBob's App.ipa\u201d." << "** EXPORT SUCCEEDED **";
        QTest::newRow("dsymutil makes no dSYM") << "CVT_SKIP_DSYMUTIL" << "Bob"
            << "dsymutil ended without an error, but made no \u201cBob's App.app.dSYM\u201d." << "";
        QTest::newRow("codesign signs nothing") << "CVT_SKIP_CODESIGN" << "--entitlements"
            << "Couldn't get signing identity for the app" << "";
        QTest::newRow("codesign describes no signature (archive)") << "CVT_SKIP_CODESIGN" << "-dvv"
            << "Couldn't get signing identity for the app" << "";
    }
    void toolEndsWithoutItsOutput() {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(QString, said);
        for (const QString earlier : {"Bob's App.xcarchive/Info.plist", "entitlements.plist"})
            ModelFixtures::WriteFile(mFolder + "/" + earlier, "earlier");
        const QString trash = Core::ApplicationSupportDir() + "/Trash";
        QDir(trash).removeRecursively();
        qputenv(variable.toLatin1().constData(), value.toUtf8());
        const auto unset = qScopeGuard([&] { qunsetenv(variable.toLatin1().constData()); });
        const QStringList before = Tree(mFolder), trashBefore = Tree(trash);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().startsWith(message), qPrintable(messages.shown.first()));
        if (!said.isEmpty()) QVERIFY2(messages.shown.first().contains(said), qPrintable(messages.shown.first()));
        QCOMPARE(Tree(mFolder), before);
        QCOMPARE(Tree(trash), trashBefore);
    }

    // Entitlements chosen inside the app are refused, naming them, before anything is copied: the
    // signed copy takes the app's place, and the chosen file is never replaced.
    void entitlementsInsideTheApp_data() {
        QTest::addColumn<QString>("inside");  // the entitlements file's path in the app
        QTest::addColumn<bool>("throughLink"); // the app is chosen through a link to it
        QTest::newRow("at the app's top") << "Entitlements.plist" << false;
        QTest::newRow("in a folder of the app") << "Resources/Signing/ent's.plist" << false;
        QTest::newRow("the app chosen through a link") << "Entitlements.plist" << true;
    }
    void entitlementsInsideTheApp() {
        QFETCH(QString, inside);
        QFETCH(bool, throughLink);
        const QString entitlements = mApp + "/" + inside;
        ModelFixtures::WriteFile(entitlements, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                                               "<key>aps-environment</key><string>production</string></dict>\n</plist>\n");
        QString chosen = mApp;
        if (throughLink) {
            chosen = mFolder + "/Linked.app";
            QVERIFY(QFile::link(mApp, chosen));
        }
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(chosen), QFileInfo(entitlements), kTeam));
        QCOMPARE(messages.shown,
                 QStringList{"The entitlements file \u201c" + QFileInfo(inside).fileName() + "\u201d lies inside \u201c" +
                             QFileInfo(chosen).fileName() + "\u201d. | The signed copy takes the app's place and the chosen "
                             "file is never replaced, so the app would stay unsigned. Choose an entitlements file outside the "
                             "app, and sign again."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // Of several fitting profiles of a kind, one that has not expired is used, the latest to expire,
    // however they are named; the export names it by its UUID.
    void renewedProfiles_data() {
        QTest::addColumn<QStringList>("expirations");  // of two profiles of each kind, the second of which must be chosen
        QTest::newRow("an expired one and its renewal") << QStringList{"2020-01-01T00:00:00Z", "2030-01-01T00:00:00Z"};
        QTest::newRow("two valid ones: the later") << QStringList{"2029-01-01T00:00:00Z", "2031-01-01T00:00:00Z"};
        QTest::newRow("the renewal sorts first by its file") << QStringList{"2020-01-01T00:00:00Z", "2030-01-01T00:00:00Z"};
    }
    void renewedProfiles() {
        QFETCH(QStringList, expirations);
        // The chosen ones sort before the others by their files' names in one row, after them in the others.
        const bool chosenFirst = QString(QTest::currentDataTag()).contains("sorts first");
        const QString devOld = chosenFirst ? "D2000000-0000-0000-0000-00000000000D" : "D0000000-0000-0000-0000-00000000000D";
        const QString distOld = chosenFirst ? "A2000000-0000-0000-0000-00000000000A" : "A0000000-0000-0000-0000-00000000000A";
        ClearProfiles();
        InstallProfile(Profile(devOld, "Bob Development", true, {mDev.der}, expirations[0]));
        const QByteArray devNew = InstallProfile(Profile(kDevUUID, "Bob Development", true, {mDev.der}, expirations[1]));
        InstallProfile(Profile(distOld, "Bob App Store", false, {mDist.der}, expirations[0]));
        InstallProfile(Profile(kDistUUID, "Bob App Store", false, {mDist.der}, expirations[1]));
        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList());
        QCOMPARE(ReadFile(mApp + "/embedded.mobileprovision"), devNew);
        QVERIFY2(PlistTyped(mFolder + "/ExportOptions.plist").contains("provisioningProfiles.com.example.app: string = " + kDistUUID),
                 qPrintable(PlistTyped(mFolder + "/ExportOptions.plist").join('\n')));
    }

    // A path whose names are not all UTF-8 text cannot be given to the run: it says which name stops
    // it, rather than that the app does not exist, and changes nothing.
    void namesNotTextOnThePath_data() {
        QTest::addColumn<QString>("renamed");   // the folder whose name loses its UTF-8 form: "app folder", "above", "entitlements folder"
        QTest::addColumn<QString>("message");
        const QString explanation = " | The name \u201c%1\u201d on its path is not UTF-8 text, and Corvinet works only with names "
                                    "that are. Rename it, or move the file, and sign again.";
        QTest::newRow("the app's folder") << "app folder"
            << "\u201cBob's App.app\u201d cannot be signed where it lies." + explanation.arg("Bob\\xFFs Builds");
        QTest::newRow("a folder above it") << "above"
            << "\u201cBob's App.app\u201d cannot be signed where it lies." + explanation.arg("My\\xFFProjects");
        QTest::newRow("the entitlements file's folder") << "entitlements folder"
            << "The entitlements file \"ent's.plist\" cannot be read." + explanation.arg("Sig\\xFFning");
    }
    void namesNotTextOnThePath() {
        QFETCH(QString, renamed);
        QFETCH(QString, message);
        const QString root = TestSupport::TestRoot();
        QString entitlements = root + "/Signing/ent's.plist";
        ModelFixtures::WriteFile(entitlements, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n");
        const QByteArray from = QFile::encodeName(renamed == "app folder" ? mFolder
                                                  : renamed == "above"    ? root + "/My Projects"
                                                                          : root + "/Signing");
        const QByteArray to = from.left(from.lastIndexOf('/') + 1) +
                              (renamed == "app folder" ? QByteArray("Bob\xffs Builds") : renamed == "above" ? QByteArray("My\xffProjects")
                                                                                                            : QByteArray("Sig\xffning"));
        QCOMPARE(::rename(from.constData(), to.constData()), 0);
        const auto back = qScopeGuard([&] { ::rename(to.constData(), from.constData()); });
        // The path as text, which the name's bytes cannot survive.
        const auto asText = [&](const QString& path) {
            return QFile::decodeName(QFile::encodeName(path).replace(from, to));
        };
        const QString app = asText(mApp);
        entitlements = asText(entitlements);
        const QStringList before = TreeNative(to);
        Messages messages;
        bool ok = true;
        QString raised;
        try {
            ok = AppSigning::Sign(QFileInfo(app), QFileInfo(entitlements), kTeam);
        } catch (const RuntimeException& e) {
            raised = e.Message();
        }
        QCOMPARE(raised, QString());
        QVERIFY(!ok);
        QCOMPARE(messages.shown, QStringList{message});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(TreeNative(to), before);
    }

    // An exception inside the run passes to the caller: nothing is copied back, and the run's folder
    // is removed all the same.
    void exceptionLeavesNothing() {
        ClearProfiles();
        // A UUID that cannot name a file: looking up the profile's file raises.
        InstallProfile(Profile("D1/../../escape", "Bob Development", true, {mDev.der}), "odd.mobileprovision");
        InstallProfile(Profile(kDistUUID, "Bob App Store", false, {mDist.der}));
        const QByteArray before = ReadFile(mApp + "/embedded.mobileprovision");
        Messages messages;
        QVERIFY_THROWS_EXCEPTION(NilObjectException, AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
        QCOMPARE(ReadFile(mApp + "/embedded.mobileprovision"), before);
        QVERIFY(!QFileInfo::exists(mApp + "/_CodeSignature"));
        QVERIFY(!AppSigning::RunUnderWay());
    }

    // Without a private temporary folder the run says so and changes nothing.
    void noPrivateTemporaryFolder() {
        bool signedApp = true;
        // Taken as they come: the fixture's own handler names paths relative to the folder that is missing.
        QStringList shown;
        {
            const TestSupport::NoPrivateTempDir broken(Core::PrivateTempDir());
            QVERIFY(broken.Ready());
            AppSigning::SetMessageHandler([&shown](const QString& message, const QString&) { shown << message; });
            signedApp = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
            AppSigning::SetMessageHandler(nullptr);
        }
        QVERIFY(!signedApp);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QStringLiteral("No private temporary folder")), qPrintable(shown.first()));
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
        QCOMPARE(ToolCalls(), QList<QStringList>());
    }

    void missingApp_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("none") << QString();
        QTest::newRow("does not exist") << TestSupport::TestRoot() + "/nowhere/Gone.app";
    }
    void missingApp() {
        QFETCH(QString, path);
        try {
            AppSigning::Sign(path.isEmpty() ? QFileInfo() : QFileInfo(path), QFileInfo(), kTeam);
            QFAIL("no exception");
        } catch (const NilObjectException& e) {
            QCOMPARE(e.Message(), QStringLiteral("The file cannot be nil and must exist!"));
        }
        QCOMPARE(ToolCalls(), QList<QStringList>());
    }

    // Bad entitlements are reported before anything is made.
    void badEntitlements_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a dictionary") << QByteArray("<array><string>a</string></array>")
                                          << "The entitlements file \"ent's.plist\" does not hold a dictionary of entitlements.";
        QTest::newRow("no property list") << QByteArray("<dict><key>unclosed") << "";
    }
    void badEntitlements() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const QString path = Entitlements(body);
        const QByteArray before = ReadFile(mApp + "/Info.plist");
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(path), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(!messages.shown.first().isEmpty());
        if (!message.isEmpty()) QCOMPARE(messages.shown.first(), message);
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
        QCOMPARE(ReadFile(mApp + "/Info.plist"), before);
    }

    // Without Apple's tools the run stops before it copies anything and names what is missing.
    void missingTools_data() {
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("codesign") << QStringList{"codesign"};
        QTest::newRow("all four") << QStringList{"codesign", "xcodebuild", "dsymutil", "xattr"};
    }
    void missingTools() {
        QFETCH(QStringList, missing);
        for (const QString& tool : missing)
            qputenv(("CVT_TOOL_" + tool.toUpper()).toLatin1().constData(),
                    QFile::encodeName(TestSupport::TestRoot() + "/no tools/" + tool));
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        for (const QString tool : {"codesign", "xcodebuild", "dsymutil", "xattr"}) {
            const QString named = tool + " (" + TestSupport::TestRoot() + "/no tools/" + tool + ")";
            QCOMPARE(messages.shown.first().contains(named), missing.contains(tool));
        }
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
        QVERIFY(!QFileInfo::exists(mApp + "/_CodeSignature"));
    }

    // No codesign call with an empty identity: the keychain lost the profile's identity.
    void signerWithoutIdentity() {
        QStringList duplicates;
        std::shared_ptr<Apple::ProvisioningProfile> stranger;
        ClearProfiles();
        InstallProfile(Profile(kDevUUID, "Bob Development", true, {mStranger.der}));
        for (const auto& p : Apple::ProvisioningProfile::GetLocalProfiles(kTeam, duplicates)) stranger = p;
        QVERIFY(stranger);
        AppSigning::Signer signer(stranger);
        AppSigning::InfoValues info;
        info.bundleIdentifier = kBundleID;
        info.executable = QStringLiteral("Bob's App");
        Apple::NSError error;
        Messages messages;
        QVERIFY(!signer.Sign(QFileInfo(mApp), info, true, error));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.shown.first().startsWith("No signing identity in your keychain goes with the profile \"Bob Development\"."));
        for (const QStringList& call : ToolCalls()) QVERIFY(call.first() != QLatin1String("codesign"));
    }

    // On success the signed app replaces the chosen bundle; every other result goes beside it under
    // its own name, an item of that name moved to the trash first. The chosen entitlements file is
    // never written, moved or trashed.
    void resultsBesideTheApp_data() {
        QTest::addColumn<QString>("entitlementsName");  // chosen entitlements file next to the app, "" for none
        QTest::addColumn<QStringList>("earlier");       // results of an earlier run next to the app
        QTest::addColumn<QString>("refusedByTrash");
        QTest::addColumn<QStringList>("trashed");
        QTest::newRow("entitlements chosen beside the app") << "ent's.plist" << QStringList{} << "" << QStringList{};
        QTest::newRow("earlier results go to the trash")
            << "" << QStringList{"Bob's App.xcarchive/", "Bob's App.app.dSYM/", "ExportOptions.plist", "entitlements.plist"} << ""
            << QStringList{"Bob's App.app.dSYM", "Bob's App.xcarchive", "ExportOptions.plist", "entitlements.plist"};
        QTest::newRow("the trash refuses: nothing replaced") << "" << QStringList{"Bob's App.xcarchive/"} << "Bob's App.xcarchive"
                                                            << QStringList{};
    }
    void resultsBesideTheApp() {
        QFETCH(QString, entitlementsName);
        QFETCH(QStringList, earlier);
        QFETCH(QString, refusedByTrash);
        QFETCH(QStringList, trashed);
        const QByteArray own = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                               "<key>aps-environment</key><string>production</string></dict>\n</plist>\n";
        const QString entitlements = entitlementsName.isEmpty() ? QString() : mFolder + "/" + entitlementsName;
        if (!entitlements.isEmpty()) ModelFixtures::WriteFile(entitlements, own);
        for (const QString& item : earlier) {
            if (item.endsWith('/')) ModelFixtures::WriteFile(mFolder + "/" + item + "earlier", "earlier");
            else ModelFixtures::WriteFile(mFolder + "/" + item, "earlier");
        }
        auto* trash = new TrashRecorder(refusedByTrash);
        Desktop::SetServices(std::unique_ptr<Desktop::Services>(trash));
        const QStringList before = Tree(mFolder);

        Messages messages;
        const bool ok = AppSigning::Sign(QFileInfo(mApp), entitlements.isEmpty() ? QFileInfo() : QFileInfo(entitlements), kTeam);
        trash->trashed.sort();
        QCOMPARE(trash->trashed, trashed);
        if (!refusedByTrash.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(messages.shown.size(), 1);
            QVERIFY2(messages.shown.first().contains("\u201c" + refusedByTrash + "\u201d is in the way"), qPrintable(messages.shown.first()));
            QCOMPARE(Tree(mFolder), before);
            return;
        }
        QVERIFY(ok);
        QCOMPARE(messages.shown, QStringList());
        QStringList everything = kEverything;
        if (!entitlementsName.isEmpty()) everything << entitlementsName;
        everything.sort();
        QCOMPARE(Names(mFolder), everything);
        QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
        if (!entitlements.isEmpty()) QCOMPARE(ReadFile(entitlements), own);
        if (entitlementsName != "entitlements.plist")
            QVERIFY(PlistTyped(mFolder + "/entitlements.plist").contains("get-task-allow: boolean = true"));
        for (const QString& item : earlier) {
            if (item.endsWith('/')) QVERIFY2(!QFileInfo::exists(mFolder + "/" + item + "earlier"), qPrintable(item));
            else QVERIFY2(ReadFile(mFolder + "/" + item) != "earlier", qPrintable(item));
        }
    }

    // Build systems leave read-only folders, and a build with sudo leaves an app that belongs to
    // root; file modes bind a normal user only, so the run happens in a process of one (nobody
    // where the tests run as root). A read-only folder or app signs and leaves nothing behind; a
    // file the run may not read, an app it could not replace and a folder in the results' way that
    // the trash would not take are refused, naming the item, before any tool runs, and change
    // nothing, the trash included.
    void asAUserWhomModesBind_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");  // "" for a run that succeeds
        QTest::newRow("a read-only folder inside") << "read-only inside" << "";
        QTest::newRow("a read-only app") << "read-only app" << "";
        QTest::newRow("a file it may not read")
            << "unreadable file"
            << "\u201cBob's App.app\u201d cannot be copied. | \u201cBob's App.app/Frameworks/Zeta.framework/Zeta\u201d: Permission denied";
        QTest::newRow("an app built with sudo, which belongs to root")
            << "root's app"
            << "\u201cBob's App.app\u201d cannot be replaced by its signed copy. | The run puts the signed copy in its place and "
               "removes the old app, which it may not empty: \u201cBob's App.app\u201d: Permission denied. Sign an app that is "
               "yours to change (one built with sudo belongs to root).";
        QTest::newRow("a read-only folder in the results' way")
            << "read-only in the way"
            << "The results cannot be placed next to \u201cBob's App.app\u201d. | The trash would not take what stands in their "
               "way: \u201cBob's App.xcarchive\u201d (Permission denied).";
        // A shared folder such as /tmp lets only an item's owner move it out.
        QTest::newRow("another user's file in the results' way in a shared folder")
            << "sticky folder"
            << "The results cannot be placed next to \u201cBob's App.app\u201d. | The trash would not take what stands in their "
               "way: \u201centitlements.plist\u201d (Its folder \u201c<folder>\u201d lets only an item's owner move it, and it "
               "belongs to another user).";
    }
    void asAUserWhomModesBind() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        OtherUser user;
        if (!user.Skip().isEmpty()) QSKIP(qPrintable(user.Skip()));
        if (setup == "root's app" && !user.AsRoot()) QSKIP("Only root can make an app that belongs to root.");
        const QString app = user.MakeHome(IdentitiesDir(), ProfilesDir());
        if (!user.Reaches()) QSKIP(qPrintable("The other user cannot reach " + user.Home() + " and the programs beside it."));
        const QString folder = user.Folder();
        ModelFixtures::WriteFile(folder + "/Bob's App.xcarchive/Info.plist", "an earlier archive");
        ModelFixtures::WriteFile(folder + "/entitlements.plist", "earlier entitlements");
        ModelFixtures::WriteFile(app + "/Resources/Base.lproj/LaunchScreen.storyboardc/Info.plist", "storyboard");
        const auto mode = [](const QString& path, int bits) { QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(bits)) == 0); };
        if (user.AsRoot()) Core::RunTool("/bin/chown", {"-R", "nobody:nogroup", folder});
        if (setup == "read-only inside") {
            for (const QString sub : {"/Resources/Base.lproj/LaunchScreen.storyboardc", "/Resources/Base.lproj", "/Resources"})
                mode(app + sub, 0555);
        } else if (setup == "read-only app") {
            mode(app, 0555);
        } else if (setup == "unreadable file") {
            mode(app + "/Frameworks/Zeta.framework/Zeta", 0000);
        } else if (setup == "root's app") {
            QCOMPARE(Core::RunTool("/bin/chown", {"-R", "root:root", app}).exitStatus, 0);
        } else if (setup == "read-only in the way") {
            mode(folder + "/Bob's App.xcarchive", 0555);
        } else if (setup == "sticky folder") {
            if (!user.AsRoot()) QSKIP("Only root can leave a file of another user in a shared folder.");
            QCOMPARE(Core::RunTool("/bin/chown", {"root:root", folder, folder + "/entitlements.plist"}).exitStatus, 0);
            mode(folder, 01777);
        }
        const QStringList before = Tree(folder), trashBefore = Tree(user.Trash());

        const OtherUser::Outcome outcome = user.Sign(app);
        QCOMPARE(QDir(folder).entryList({".corvinet-copy-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        QCOMPARE(QDir(user.PrivateTemp()).entryList({"signing-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        if (message.isEmpty()) {
            QVERIFY2(outcome.ok, qPrintable(outcome.output.join('\n')));
            QCOMPARE(outcome.shown, QStringList());
            QCOMPARE(Names(folder), kEverything);
            QVERIFY(QFileInfo(app + "/_CodeSignature/CodeResources").isFile());
            QVERIFY(QFileInfo(app + "/Resources/Base.lproj/LaunchScreen.storyboardc/Info.plist").isFile());
            return;
        }
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.shown, QStringList{QString(message).replace("<folder>", folder)});
        QCOMPARE(Tree(folder), before);
        QCOMPARE(Tree(user.Trash()), trashBefore);
        QCOMPARE(ToolCallsIn(user.Log()), QList<QStringList>());
    }

    // A trash that cannot take the earlier export in the results' way (its info folder left to root
    // by a program run with sudo, or not a folder at all) is found before any tool runs: the run
    // refuses with the trash's reason and changes nothing, the trash included. The run is a process
    // of its own, as another user where the tests run as root, and is given a generous time.
    void unusableTrashRefusedBeforeAnyTool_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");  // <trash> stands for the user's trash folder
        QTest::newRow("info owned by root after a run with sudo")
            << "root's info" << "The Trash's info folder \u201c<trash>/info\u201d is not writable: Permission denied";
        QTest::newRow("info a plain file") << "info file" << "The Trash's info folder \u201c<trash>/info\u201d is not a folder";
        QTest::newRow("files a link that leads nowhere")
            << "files dangling" << "The Trash's files folder \u201c<trash>/files\u201d is a link that leads nowhere";
    }
    void unusableTrashRefusedBeforeAnyTool() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        OtherUser user;
        if (!user.Skip().isEmpty()) QSKIP(qPrintable(user.Skip()));
        const QString app = user.MakeHome(IdentitiesDir(), ProfilesDir());
        if (!user.Reaches()) QSKIP(qPrintable("The other user cannot reach " + user.Home() + " and the programs beside it."));
        const QString folder = user.Folder(), trash = user.Trash();
        ModelFixtures::WriteFile(folder + "/Bob's App.ipa", "an earlier export");
        if (user.AsRoot()) Core::RunTool("/bin/chown", {"-R", "nobody:nogroup", folder});
        if (setup == "root's info") {
            // Where the tests do not run as root, a folder the user may not write in stands for it.
            if (user.AsRoot()) QCOMPARE(Core::RunTool("/bin/chown", {"root:root", trash + "/info"}).exitStatus, 0);
            QVERIFY(::chmod(QFile::encodeName(trash + "/info").constData(), user.AsRoot() ? 0755 : 0555) == 0);
        } else if (setup == "info file") {
            QVERIFY(QDir(trash + "/info").removeRecursively());
            ModelFixtures::WriteFile(trash + "/info", "not a folder");
        } else if (setup == "files dangling") {
            QVERIFY(QDir(trash + "/files").removeRecursively());
            QVERIFY(QFile::link(trash + "/gone/files", trash + "/files"));
        }
        const QStringList before = Tree(folder), trashBefore = Tree(trash);

        const OtherUser::Outcome outcome = user.Sign(app);
        QVERIFY(!outcome.ok);
        QCOMPARE(outcome.shown, QStringList{"The results cannot be placed next to \u201cBob's App.app\u201d. | The trash would not take "
                                            "what stands in their way: \u201cBob's App.ipa\u201d (" +
                                            QString(reason).replace("<trash>", trash) + ")."});
        QCOMPARE(ToolCallsIn(user.Log()), QList<QStringList>());
        QCOMPARE(Tree(folder), before);
        QCOMPARE(Tree(trash), trashBefore);
    }

    // A failed run leaves the app's folder as it was, byte for byte, and the trash too: an item the
    // run moved to the trash before a later step failed is put back, the app swapped back; what
    // the trash or the folder would refuse is found before any tool runs.
    void failedRunLeavesFolderAndTrash_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");  // the one message shown, or its start
        QTest::addColumn<bool>("toolsRun");
        QTest::newRow("the export fails") << "export fails" << "Command line invocation:" << true;
        QTest::newRow("the trash refuses the third item in the results' way")
            << "trash refuses"
            << "Could not copy the results next to the app | \u201centitlements.plist\u201d is in the way, and the trash refused "
               "it: Operation not permitted. Nothing next to the app was changed."
            << true;
        QTest::newRow("a link that leads nowhere in the results' way")
            << "dangling link"
            << "The results cannot be placed next to \u201cBob's App.app\u201d. | The trash would not take what stands in their "
               "way: \u201cPackaging.log\u201d (a link that leads nowhere)."
            << false;
        QTest::newRow("a link that leads nowhere in the way of an .ipa named otherwise")
            << "dangling link, other ipa"
            << "The results cannot be placed next to \u201cBob's App.app\u201d. | The trash would not take what stands in their "
               "way: \u201cBob App Store.ipa\u201d (a link that leads nowhere)."
            << true;
        QTest::newRow("an app made immutable")
            << "immutable app"
            << "\u201cBob's App.app\u201d cannot be replaced by its signed copy. | The run puts the signed copy in its place and "
               "removes the old app, which it may not empty: \u201cBob's App.app\u201d: Operation not permitted. Sign an app that "
               "is yours to change (one built with sudo belongs to root)."
            << false;
    }
    void failedRunLeavesFolderAndTrash() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(bool, toolsRun);
        for (const QString earlier : {"Bob's App.xcarchive/Info.plist", "Bob's App.app.dSYM/Contents/Info.plist", "entitlements.plist"})
            ModelFixtures::WriteFile(mFolder + "/" + earlier, "earlier");
        // The trash already holds an item of one of those names.
        const QString trash = Core::ApplicationSupportDir() + "/Trash";
        QDir(trash).removeRecursively();
        ModelFixtures::WriteFile(trash + "/files/Bob's App.xcarchive/Info.plist", "an archive trashed long ago");
        ModelFixtures::WriteFile(trash + "/info/Bob's App.xcarchive.trashinfo",
                                 "[Trash Info]\nPath=/somewhere/Bob's App.xcarchive\nDeletionDate=2024-03-01T10:00:00\n");
        std::unique_ptr<Immutable> immutable;
        if (setup == "export fails") qputenv("CVT_FAIL_XCODEBUILD", "xcarchive");
        if (setup == "trash refuses") Desktop::SetServices(std::make_unique<RefusingTrash>("entitlements.plist"));
        if (setup == "dangling link") QVERIFY(QFile::link(mFolder + "/gone/Packaging.log", mFolder + "/Packaging.log"));
        if (setup == "dangling link, other ipa") {
            qputenv("CVT_EXPORT_SHAPE", "named:Bob App Store");
            QVERIFY(QFile::link(mFolder + "/gone/Bob App Store.ipa", mFolder + "/Bob App Store.ipa"));
        }
        const auto unset = qScopeGuard([] { qunsetenv("CVT_EXPORT_SHAPE"); });
        if (setup == "immutable app") {
            if (::geteuid() != 0) QSKIP("Only root can make an app immutable (chattr +i).");
            immutable = std::make_unique<Immutable>(mApp);
            if (!immutable->Set()) QSKIP("This file system cannot make an app immutable.");
        }
        const QStringList before = Tree(mFolder), trashBefore = Tree(trash);

        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().startsWith(message), qPrintable(messages.shown.first()));
        QCOMPARE(!ToolCalls().isEmpty(), toolsRun);
        immutable.reset();
        QCOMPARE(Tree(mFolder), before);
        QCOMPARE(Tree(trash), trashBefore);
    }

    // A run stopped while it places its results puts back all it changed and says that nothing
    // next to the app changed; stopped only once everything is placed, it has succeeded. What it
    // says is what the folder and the trash show.
    void stoppedWhilePlacing_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("placed");
        QTest::newRow("while the results are copied beside the app") << "copying" << false;
        QTest::newRow("once the signed app took the original's place") << "checking" << false;
        QTest::newRow("while an earlier result goes to the trash") << "trashing" << false;
        QTest::newRow("before the results are put in place") << "placing" << false;
        QTest::newRow("while the replaced app is removed") << "removing" << true;
    }
    void stoppedWhilePlacing() {
        QFETCH(QString, step);
        QFETCH(bool, placed);
        ModelFixtures::WriteFile(mFolder + "/Bob's App.ipa", "an earlier package");
        ModelFixtures::WriteFile(mFolder + "/entitlements.plist", "earlier entitlements");
        const QString trash = FreshTrash();
        const QStringList before = Tree(mFolder), trashBefore = Tree(trash);
        AppSigning::SetPlacementObserver([&step](const QString& now) {
            if (now == step) AppSigning::StopRun();
        });
        Messages messages;
        const bool ok = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
        if (placed) {
            QVERIFY(ok);
            QCOMPARE(messages.shown, QStringList());
            QCOMPARE(Names(mFolder), kEverything);
            QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
            QCOMPARE(ReadFile(trash + "/files/Bob's App.ipa"), QByteArray("an earlier package"));
            QCOMPARE(ReadFile(trash + "/files/entitlements.plist"), QByteArray("earlier entitlements"));
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(messages.shown, QStringList{"Could not copy the results next to the app | The run was stopped before its results "
                                             "were placed. Nothing next to the app was changed."});
        QVERIFY(!AppSigning::LastFailureLeftChanges());
        QCOMPARE(Tree(mFolder), before);
        QCOMPARE(Tree(trash), trashBefore);
    }

    // A build system that writes into the app while the run works: the run finds that the app
    // changed since it was copied and says so; the app keeps what was written, and its folder and
    // the trash are otherwise as they were.
    void appChangedWhileTheRunWorks_data() {
        QTest::addColumn<QString>("tool");     // the tool during whose work the app is written
        QTest::addColumn<QString>("written");  // in the app
        QTest::addColumn<QString>("changes");  // as the message names them
        QTest::newRow("a file added while dsymutil works") << "dsymutil" << "Resources/Generated.txt"
                                                           << "Resources, Resources/Generated.txt";
        QTest::newRow("the executable rebuilt while the export works") << "xcodebuild" << "Bob's App" << "Bob's App";
    }
    void appChangedWhileTheRunWorks() {
        QFETCH(QString, tool);
        QFETCH(QString, written);
        QFETCH(QString, changes);
        ModelFixtures::WriteFile(mFolder + "/Bob's App.ipa", "an earlier package");
        const QString trash = FreshTrash(), twin = TestSupport::TestRoot() + "/twin";
        RemoveAll(twin);
        QVERIFY(!Core::FileTree::Copy(QFile::encodeName(mFolder), QFile::encodeName(twin), false));
        const QStringList trashBefore = Tree(trash);
        qputenv(("CVT_WRITE_" + tool.toUpper()).toLatin1().constData(), QFile::encodeName(mApp + "/" + written));

        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList{"Could not copy the results next to the app | \u201cBob's App.app\u201d changed after it "
                                             "was copied for signing: " + changes + ". Sign it again once nothing writes into it. "
                                             "Nothing next to the app was changed."});
        // The folder is what the build left: the twin with the same write.
        QDir().mkpath(QFileInfo(twin + "/Bob's App.app/" + written).absolutePath());
        QFile build(twin + "/Bob's App.app/" + written);
        QVERIFY(build.open(QIODevice::WriteOnly | QIODevice::Append));
        build.write("written by " + tool.toUtf8() + " while it worked\n");
        build.close();
        QCOMPARE(Tree(mFolder), Tree(twin));
        QCOMPARE(Tree(trash), trashBefore);
        RemoveAll(twin);
    }

    // Another process acts on the folder after the signed app took the original's place, and a
    // later step fails: the undo puts back what is still as the run left it, moves and removes
    // nothing of the user's beyond that, and names where each item of the user's lies.
    void undoThatCannotPutBack_data() {
        QTest::addColumn<QString>("meddling");       // what happens to the signed app: "moved away", "replaced" or ""
        QTest::addColumn<QString>("notPutBack");     // what the trash keeps
        QTest::addColumn<QStringList>("lines");      // after the reason; <slot> the hidden folder, <trash> the trash
        QTest::newRow("the signed app moved away: the original goes back") << "moved away" << "" << QStringList{};
        QTest::newRow("another app took the signed one's place")
            << "replaced" << ""
            << QStringList{"\u201cBob's App.app\u201d could not be put back, for another item now stands in its place; your "
                           "original lies at \u201c<slot>\u201d.",
                           "Everything else was put back as it was."};
        QTest::newRow("an earlier result the trash does not give back: the undo stops there")
            << "" << "Bob's App.ipa"
            << QStringList{"\u201cBob's App.ipa\u201d could not be put back from the trash (cannot put back); it lies at "
                           "\u201c<trash>/2/Bob's App.ipa\u201d.",
                           "Your earlier \u201cBob's App.app.dSYM\u201d stays in the trash; it lies at \u201c<trash>/1/Bob's App.app.dSYM\u201d.",
                           "Your original \u201cBob's App.app\u201d lies at \u201c<slot>\u201d; the signed copy stands in its place.",
                           "Everything else was put back as it was."};
    }
    void undoThatCannotPutBack() {
        QFETCH(QString, meddling);
        QFETCH(QString, notPutBack);
        QFETCH(QStringList, lines);
        ModelFixtures::WriteFile(mFolder + "/Bob's App.app.dSYM/Contents/Info.plist", "an earlier dSYM");
        ModelFixtures::WriteFile(mFolder + "/Bob's App.ipa", "an earlier package");
        ModelFixtures::WriteFile(mFolder + "/entitlements.plist", "earlier entitlements");
        const QString recorded = TestSupport::TestRoot() + "/trash", movedAway = TestSupport::TestRoot() + "/moved away.app";
        QDir(recorded).removeRecursively();
        RemoveAll(movedAway);
        const QStringList before = Tree(mFolder), original = Tree(mApp);
        QStringList stranger;
        auto* trash = new TrashRecorder("entitlements.plist");
        trash->notPutBack = notPutBack;
        trash->beforeRefusing = [&] {
            if (meddling.isEmpty()) return;
            QVERIFY(QFile::rename(mApp, movedAway));
            if (meddling == "replaced") ModelFixtures::WriteFile(mApp + "/Info.plist", "rebuilt by another process");
            stranger = Tree(mApp);
        };
        Desktop::SetServices(std::unique_ptr<Desktop::Services>(trash));

        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        const QRegularExpression hidden(QRegularExpression::escape(mFolder) + "/\\.corvinet-copy-[A-Za-z0-9]{6}");
        const QString slot = hidden.match(messages.shown.first()).captured();
        if (meddling == "moved away") {
            QCOMPARE(Tree(mFolder), before);
            QVERIFY(QFileInfo(movedAway + "/_CodeSignature/CodeResources").isFile());
        } else if (meddling == "replaced") {
            QCOMPARE(Tree(mApp), stranger);
            QVERIFY(!slot.isEmpty());
            QCOMPARE(Tree(slot), original);
            QCOMPARE(Names(mFolder), QStringList({QFileInfo(slot).fileName(), "Bob's App.app", "Bob's App.app.dSYM", "Bob's App.ipa",
                                                  "entitlements.plist"}));
        } else {
            // Nothing is moved once a step of the undo failed: each item of the user's is where the message says.
            QVERIFY(!slot.isEmpty());
            QCOMPARE(Tree(slot), original);
            QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
            QCOMPARE(Names(mFolder), QStringList({QFileInfo(slot).fileName(), "Bob's App.app", "entitlements.plist"}));
            QCOMPARE(ReadFile(recorded + "/1/Bob's App.app.dSYM/Contents/Info.plist"), QByteArray("an earlier dSYM"));
            QCOMPARE(ReadFile(recorded + "/2/Bob's App.ipa"), QByteArray("an earlier package"));
        }
        QString shown = messages.shown.first();
        shown.replace(hidden, "<slot>").replace(recorded, "<trash>");
        const QString reason = "Could not copy the results next to the app | \u201centitlements.plist\u201d is in the way, and the "
                               "trash refused it: Operation not permitted.";
        QCOMPARE(shown, lines.isEmpty() ? reason + " Nothing next to the app was changed." : QStringList(QStringList{reason} + lines).join('\n'));
        QCOMPARE(AppSigning::LastFailureLeftChanges(), !lines.isEmpty());
        if (!slot.isEmpty()) RemoveAll(slot);
        RemoveAll(movedAway);
    }

    // Names that are not UTF-8 are items like any other: a link among them that leads outside, and
    // nested code the run cannot sign, are refused and named before anything is copied.
    void namesThatAreNotText_data() {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("kind");  // "link" to /outside, "file" or "bundle"
        QTest::addColumn<QString>("message");
        const QString code = "\u201cBob's App.app\u201d holds code that Corvinet does not sign. | Corvinet signs the frameworks in "
                             "Frameworks and the app itself, but not: %1. Sign and export this app with Xcode.";
        QTest::newRow("a link leading outside") << QByteArray("Frameworks/ev\xffil") << "link"
                                                << "\u201cBob's App.app\u201d holds links that lead outside the app. | The tools "
                                                   "would change what they lead to: Frameworks/ev\\xFFil.";
        QTest::newRow("a dylib") << QByteArray("Frameworks/libSw\xe9" "etCore.dylib") << "file" << code.arg("Frameworks/libSw\\xE9etCore.dylib");
        QTest::newRow("a framework") << QByteArray("Frameworks/Kr\xf6te.framework") << "bundle" << code.arg("Frameworks/Kr\\xF6te.framework");
        QTest::newRow("an app extension") << QByteArray("PlugIns/Sh\xa0re.appex") << "bundle" << code.arg("PlugIns/Sh\\xA0re.appex");
    }
    void namesThatAreNotText() {
        QFETCH(QByteArray, item);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QByteArray path = QFile::encodeName(mApp) + '/' + item;
        QDir().mkpath(QFileInfo(QFile::decodeName(path)).absolutePath());
        if (kind == "link") {
            QCOMPARE(::symlink("/outside", path.constData()), 0);
        } else if (kind == "file") {
            QCOMPARE(::close(::open(path.constData(), O_WRONLY | O_CREAT, 0644)), 0);
        } else {
            QCOMPARE(::mkdir(path.constData(), 0755), 0);
            QCOMPARE(::close(::open((path + "/Info.plist").constData(), O_WRONLY | O_CREAT, 0644)), 0);
        }
        const QStringList before = Tree(mFolder);
        QVERIFY(before.join('\n').contains(Core::FileTree::Shown(item.mid(item.indexOf('/') + 1))));
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList{message});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // A FIFO, a socket or a device inside the app is named and refused before anything is copied:
    // opening a FIFO would wait for a writer for ever.
    void specialFilesInTheApp_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("type");
        QTest::newRow("a FIFO a build tool left") << "Resources/.build-progress" << int(S_IFIFO);
        QTest::newRow("a socket") << "Resources/agent.sock" << int(S_IFSOCK);
        QTest::newRow("a device") << "Resources/null" << int(S_IFCHR);
    }
    void specialFilesInTheApp() {
        QFETCH(QString, item);
        QFETCH(int, type);
        const QString path = mApp + "/" + item;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mknod(QFile::encodeName(path).constData(), mode_t(type) | 0644, type == S_IFCHR ? makedev(1, 3) : 0) != 0)
            QSKIP(qPrintable(QStringLiteral("This user cannot make %1: %2").arg(item, QString::fromLocal8Bit(std::strerror(errno)))));
        const FifoWriter writer(path);
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList{"\u201cBob's App.app\u201d holds special files, which cannot be copied. | An app holds "
                                             "files, folders and links only; remove these and sign again: " + item + "."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // An entitlements file that is not a regular file is refused, and named, without waiting for a writer.
    void entitlementsNotAFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a device") << "device";
        QTest::newRow("a folder") << "folder";
    }
    void entitlementsNotAFile() {
        QFETCH(QString, kind);
        QString path = TestSupport::TestRoot() + "/My Projects/ent's.plist";
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        if (kind == "device") path = "/dev/null";
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        std::unique_ptr<FifoWriter> writer(kind == "fifo" ? new FifoWriter(path) : nullptr);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(path), kTeam));
        QCOMPARE(messages.shown, QStringList{"The entitlements file \"" + QFileInfo(path).fileName() + "\" cannot be read. | " + path +
                                             " is not a regular file."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
        writer.reset();
        if (kind != "device") QVERIFY(QFile::remove(path) || QDir(path).removeRecursively());
    }

    // Entitlements chosen inside an earlier result that the run replaces, or where the run places a
    // result of that name, are refused, naming them, before any tool runs: the chosen file is never
    // moved, so the run's own result could not be placed.
    void entitlementsInsideAnEarlierResult_data() {
        QTest::addColumn<QString>("chosen");  // in the app's folder
        QTest::addColumn<QString>("result");  // the earlier result that holds it; "" when it is one
        QTest::newRow("inside an earlier archive") << "Bob's App.xcarchive/Signing/ent's.plist" << "Bob's App.xcarchive";
        QTest::newRow("inside an earlier dSYM") << "Bob's App.app.dSYM/Contents/ent's.plist" << "Bob's App.app.dSYM";
        QTest::newRow("entitlements.plist chosen where it lies") << "entitlements.plist" << "";
        QTest::newRow("ExportOptions.plist chosen as entitlements") << "ExportOptions.plist" << "";
    }
    void entitlementsInsideAnEarlierResult() {
        QFETCH(QString, chosen);
        QFETCH(QString, result);
        ModelFixtures::WriteFile(mFolder + "/Bob's App.xcarchive/Info.plist", "an earlier archive");
        const QString entitlements = mFolder + "/" + chosen;
        ModelFixtures::WriteFile(entitlements, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                                               "<key>aps-environment</key><string>production</string></dict>\n</plist>\n");
        const QString trash = FreshTrash();
        const QStringList before = Tree(mFolder), trashBefore = Tree(trash);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(entitlements), kTeam));
        const QString name = QFileInfo(chosen).fileName(), replaced = result.isEmpty() ? name : result;
        const QString message = result.isEmpty()
            ? "The entitlements file \u201c" + name + "\u201d lies where the run places its own \u201c" + name + "\u201d."
            : "The entitlements file \u201c" + name + "\u201d lies inside \u201c" + result + "\u201d, which the run replaces with its own.";
        QCOMPARE(messages.shown, QStringList{message + " | The chosen file is never moved, so the run's \u201c" + replaced +
                                             "\u201d could not be placed. Copy the entitlements file elsewhere, choose it there, "
                                             "and sign again."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
        QCOMPARE(Tree(trash), trashBefore);
    }

    // The loop is not held by the run's own work: events are handled while the bundle is copied
    // (the copy's last item not yet there) and while `security` works (its double marks that time).
    void loopRunsWhileTheRunWorks_data() {
        QTest::addColumn<QString>("work");
        QTest::newRow("the copy of a large app") << "copy";
        QTest::newRow("a slow security") << "security";
    }
    void loopRunsWhileTheRunWorks() {
        QFETCH(QString, work);
        const QString busy = TestSupport::TestRoot() + "/security-busy";
        const QString appName = QFileInfo(mApp).fileName(), folderName = QFileInfo(mFolder).fileName();
        if (work == "copy") {
            for (int folder = 0; folder < 40; ++folder)
                for (int file = 0; file < 100; ++file)
                    ModelFixtures::WriteFile(mApp + QStringLiteral("/Resources/Images.bundle/set%1/icon-%2@2x.png").arg(folder).arg(file),
                                             QByteArray(2048, char(file)));
            // Copied last: the names are copied in the order of their bytes.
            ModelFixtures::WriteFile(mApp + "/zz-last", "last");
        } else {
            SlowSecurity(600, busy);
        }
        const auto working = [&] {
            if (work == "security") return QFileInfo::exists(busy);
            const QStringList runs = LeftRunFolders();
            if (runs.isEmpty()) return false;
            const QString copy = Core::PrivateTempDir() + "/" + runs.first() + "/" + folderName + "/" + appName;
            return QFileInfo::exists(copy) && !QFileInfo::exists(copy + "/zz-last");
        };
        int ticksWhileWorking = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (working()) ++ticksWhileWorking;
        });
        timer.start();
        const TestSupport::LoopStall stall;
        Messages messages;
        const bool ok = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
        timer.stop();
        QVERIFY(ok);
        QCOMPARE(messages.shown, QStringList());
        qInfo("%d events while the run worked; the longest wait between two: %lld ms", ticksWhileWorking, stall.LongestMs());
        QVERIFY(ticksWhileWorking > 0);
        // The run reads the keychain three times, each through the slowed double.
        if (work == "security") {
            int calls = 0;
            for (const QStringList& call : ToolCalls()) calls += call.first() == "security";
            QCOMPARE(calls, 3);
        }
    }

    // What the run reads and takes apart is read beside the event loop, each file once: no step on
    // the loop's thread parses a property list or opens the app as a bundle (which reads its
    // Info.plist again), and the installed profiles are listed on the run's worker.
    void filesReadBesideTheLoop() {
        const QString entitlements = Entitlements("<dict><key>aps-environment</key><string>production</string></dict>");
        std::atomic_int listedOnLoop{0}, listed{0};
        Apple::Testing::SetListingFileHook([&] {
            ++listed;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++listedOnLoop;
        });
        const auto unhook = qScopeGuard([] { Apple::Testing::SetListingFileHook({}); });
        Messages messages;
        objc::testing::ClearTrace();
        objc::testing::SetTracing(true);
        const bool ok = AppSigning::Sign(QFileInfo(mApp), QFileInfo(entitlements), kTeam);
        objc::testing::SetTracing(false);
        const std::vector<std::string> sent = objc::testing::Trace();
        objc::testing::ClearTrace();
        QVERIFY(ok);
        QCOMPARE(messages.shown, QStringList());
        for (const std::string& message : sent)
            QVERIFY2(message != "+[NSPropertyListSerialization propertyListWithData:options:format:error:]" &&
                         message != "+[NSBundle bundleWithURL:]" && message != "+[NSData dataWithContentsOfURL:]",
                     message.c_str());
        QVERIFY(listed > 0);
        QCOMPARE(int(listedOnLoop), 0);
    }

    // The start-up sweep finds the run folders of earlier processes even when somebody else holds
    // the private folder's usual name: every process then takes the same other one.
    void sweepWhenTheUsualFolderIsTaken() {
        const QString base = TestSupport::TestRoot() + "/shared tmp";
        QDir(base).removeRecursively();
        ModelFixtures::WriteFile(base + QStringLiteral("/corvinet-%1").arg(::getuid()), "somebody else's");
        const auto child = [&](const QString& command) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TMPDIR", base);
            process.setProcessEnvironment(env);
            process.start(CVT_SIGNING_CHILD, {command});
            process.waitForFinished(60000);
            return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        };
        const QString earlier = child("tempdir");
        QVERIFY2(earlier.startsWith(base + "/corvinet-"), qPrintable(earlier));
        ModelFixtures::WriteFile(earlier + "/signing-Ab12Cd/Bob's Builds/Bob's App.app/Info.plist", "a killed run's copy");
        child("sweep");
        QVERIFY(!QFileInfo::exists(earlier + "/signing-Ab12Cd"));
        QDir(base).removeRecursively();
    }

    // A chosen bundle that is a link is copied from where it leads, which stays as it was; the
    // results go where the user chose.
    void chosenBundleIsALink() {
        const QString elsewhere = TestSupport::TestRoot() + "/Derived/Build";
        QDir(elsewhere).removeRecursively();
        const QString real = MakeApp(elsewhere);
        QDir(mApp).removeRecursively();
        QVERIFY(QFile::link(real, mApp));
        const QStringList realBefore = Tree(elsewhere);

        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList());
        QCOMPARE(Tree(elsewhere), realBefore);
        QCOMPARE(Names(mFolder), kEverything);
        QVERIFY(!QFileInfo(mApp).isSymLink());
        QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
        const QFileInfo archived(mFolder + "/Bob's App.xcarchive/Products/Applications/Bob's App.app");
        QVERIFY(archived.isDir() && !archived.isSymLink());
    }

    // A link inside the bundle that leads outside it stops the run before any tool acts on its target.
    void linksInsideTheBundle_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");  // relative to the link's folder, or absolute ("<outside>" stands for a folder outside)
        QTest::addColumn<bool>("refused");
        QTest::newRow("framework leading to an absolute place outside") << "Frameworks/Evil.framework" << "<outside>/Evil.framework" << true;
        QTest::newRow("framework leading up and out") << "Frameworks/Evil.framework" << "../../Evil.framework" << true;
        QTest::newRow("a resource leading nowhere outside") << "Resources/gone" << "../../../missing" << true;
        QTest::newRow("a resource leading inside") << "Resources/assets" << "../Assets.car" << false;
    }
    void linksInsideTheBundle() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, refused);
        const QString outside = TestSupport::TestRoot() + "/Outside";
        QDir(outside).removeRecursively();
        AppOptions evil;
        evil.name = "Evil";
        const QString evilFramework = MakeApp(outside, evil).replace(".app", ".framework");
        QVERIFY(QDir().rename(outside + "/Evil.app", evilFramework));
        ModelFixtures::WriteFile(mFolder + "/Evil.framework/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
        target.replace("<outside>", outside);
        QDir().mkpath(QFileInfo(mApp + "/" + link).absolutePath());
        QVERIFY(QFile::link(target, mApp + "/" + link));
        const QStringList before = Tree(mFolder), outsideBefore = Tree(outside);

        Messages messages;
        const bool ok = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
        QCOMPARE(Tree(outside), outsideBefore);
        if (!refused) {
            QVERIFY(ok);
            QCOMPARE(messages.shown, QStringList());
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(messages.shown, QStringList{"\u201cBob's App.app\u201d holds links that lead outside the app. | "
                                             "The tools would change what they lead to: " + link + "."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // The property-list reader refuses what nests deeper than the profile reader allows, as a read
    // error; it never recurses without a limit.
    void propertyListDepth_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::newRow("XML at the limit") << NestedArraysXml(63) << true;
        QTest::newRow("XML one deeper") << NestedArraysXml(64) << false;
        QTest::newRow("XML, 100,000 levels") << NestedArraysXml(100000) << false;
        QTest::newRow("XML, 1,000,000 levels") << NestedArraysXml(1000000) << false;
        QTest::newRow("XML, comments and CDATA hold no levels")
            << "<plist version=\"1.0\"><array><!-- " + QByteArray("<array>").repeated(100) + " --><string><![CDATA[" +
                   QByteArray("<array>").repeated(100) + "]]></string></array></plist>"
            << true;
        QTest::newRow("binary at the limit") << NestedArraysBinary(63) << true;
        QTest::newRow("binary one deeper") << NestedArraysBinary(64) << false;
        QTest::newRow("binary, 100,000 levels") << NestedArraysBinary(100000) << false;
    }
    void propertyListDepth() {
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        const QString path = TestSupport::TestRoot() + "/depth.plist";
        ModelFixtures::WriteFile(path, data);
        Apple::NSError error;
        const objc::id plist =
            Declares::PropertyListWithData(Declares::DataWithContentsOfURL(Apple::NSURL::FileURLPath(QFileInfo(path))), 0, nullptr, &error);
        QCOMPARE(plist != nullptr, read);
        if (!read) QVERIFY2(error.LocalizedDescription().contains("nests deeper than 64 levels"), qPrintable(error.LocalizedDescription()));
    }

    // A too-deep Info.plist or entitlements file is a read error that stops the run before anything
    // is copied.
    void deepPropertyListStopsTheRun_data() {
        QTest::addColumn<bool>("infoPlist");
        QTest::addColumn<QString>("message");
        QTest::newRow("Info.plist") << true << "The Info.plist of \u201cBob's App.app\u201d cannot be read. | "
                                               "The data couldn\u2019t be read because it nests deeper than 64 levels.";
        QTest::newRow("entitlements") << false << "The data couldn\u2019t be read because it nests deeper than 64 levels.";
    }
    void deepPropertyListStopsTheRun() {
        QFETCH(bool, infoPlist);
        QFETCH(QString, message);
        const QByteArray deep = NestedArraysXml(100000);
        if (infoPlist) ModelFixtures::WriteFile(mApp + "/Info.plist", deep);
        const QString entitlements = TestSupport::TestRoot() + "/deep.plist";
        ModelFixtures::WriteFile(entitlements, deep);
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), infoPlist ? QFileInfo() : QFileInfo(entitlements), kTeam));
        QCOMPARE(messages.shown, QStringList{message});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // Info.plist values are read as text or nothing; an executable that is no file at the top of
    // the app stops the run before any tool runs.
    void infoPlistValues_data() {
        QTest::addColumn<QByteArray>("entries");  // entries besides the identifier
        QTest::addColumn<QString>("refusal");     // the explanation shown, "" when the run succeeds
        QTest::addColumn<QStringList>("archived"); // lines expected in the archive's Info.plist
        const QByteArray exe = "<key>CFBundleExecutable</key><string>Bob's App</string>";
        const QByteArray names = "<key>CFBundleName</key><string>Bob's App</string><key>CFBundleShortVersionString</key><string>1.2</string>";
        QTest::newRow("display name a number") << exe + names + "<key>CFBundleDisplayName</key><integer>7</integer>"
                                                          "<key>CFBundleVersion</key><string>42</string>"
                                               << "" << QStringList{"Name: string = Bob's App", "ApplicationProperties.CFBundleVersion: string = 42"};
        QTest::newRow("version a number") << exe + names + "<key>CFBundleVersion</key><integer>42</integer>" << ""
                                          << QStringList{"Name: string = Bob's App"};
        QTest::newRow("executable a number") << names + "<key>CFBundleExecutable</key><integer>1</integer>"
                                             << "Its CFBundleExecutable is missing or not text." << QStringList{};
        QTest::newRow("executable missing") << names << "Its CFBundleExecutable is missing or not text." << QStringList{};
        QTest::newRow("executable empty") << names + "<key>CFBundleExecutable</key><string></string>"
                                          << "Its CFBundleExecutable is empty." << QStringList{};
        QTest::newRow("executable outside the app") << names + "<key>CFBundleExecutable</key><string>../Bob's App</string>"
                                                    << "Its CFBundleExecutable \u201c../Bob's App\u201d is not the name of a file in the app's folder."
                                                    << QStringList{};
        QTest::newRow("executable in a subfolder") << names + "<key>CFBundleExecutable</key><string>bin/run</string>"
                                                   << "Its CFBundleExecutable \u201cbin/run\u201d is not the name of a file in the app's folder."
                                                   << QStringList{};
    }
    void infoPlistValues() {
        QFETCH(QByteArray, entries);
        QFETCH(QString, refusal);
        QFETCH(QStringList, archived);
        AppOptions options;
        options.frameworks = false;
        options.infoPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                            "<key>CFBundleIdentifier</key><string>com.example.app</string>" + entries + "</dict>\n</plist>\n";
        mApp = MakeApp(mFolder, options);
        const QStringList before = Tree(mFolder);
        Messages messages;
        const bool ok = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
        if (refusal.isEmpty()) {
            QCOMPARE(messages.shown, QStringList());
            QVERIFY(ok);
            const QStringList info = PlistTyped(mFolder + "/Bob's App.xcarchive/Info.plist");
            for (const QString& line : archived) QVERIFY2(info.contains(line), qPrintable(info.join('\n')));
            QVERIFY(info.filter("CFBundleVersion").size() == archived.filter("CFBundleVersion").size());
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(messages.shown, QStringList{"The Info.plist of \u201cBob's App.app\u201d does not name the app's executable. | " + refusal});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // Nested code that the run does not sign stops it before anything is copied, naming what it is.
    void unsignedNestedCode_data() {
        QTest::addColumn<QStringList>("nested");
        QTest::newRow("a loose dylib") << QStringList{"Frameworks/libswiftCore.dylib"};
        QTest::newRow("an app extension") << QStringList{"PlugIns/Share.appex"};
        QTest::newRow("a watch app and an extension") << QStringList{"PlugIns/Share.appex", "Watch/Bob Watch.app"};
    }
    void unsignedNestedCode() {
        QFETCH(QStringList, nested);
        AppOptions options;
        options.nestedCode = nested;
        mApp = MakeApp(mFolder, options);
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList{"\u201cBob's App.app\u201d holds code that Corvinet does not sign. | Corvinet signs the "
                                             "frameworks in Frameworks and the app itself, but not: " + nested.join(", ") +
                                             ". Sign and export this app with Xcode."});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // The codesign stand-in, like the real tool, will not seal an app whose nested code is unsigned.
    void codesignStandinRefusesUnsignedNestedCode_data() {
        QTest::addColumn<QString>("nested");
        QTest::newRow("framework") << "Frameworks/A Kit.framework";
        QTest::newRow("dylib") << "Frameworks/libswiftCore.dylib";
        QTest::newRow("app extension") << "PlugIns/Share.appex";
        QTest::newRow("app clip") << "AppClips/Clip.app";
    }
    void codesignStandinRefusesUnsignedNestedCode() {
        QFETCH(QString, nested);
        AppOptions options;
        options.frameworks = nested.contains("framework");
        if (!options.frameworks) options.nestedCode = {nested};
        mApp = MakeApp(mFolder, options);
        const auto sign = [this](const QString& path) {
            return Core::RunTool("codesign", {"--force", "--sign", mDev.sha1, path});
        };
        const QString frameworks = mApp + "/Frameworks/";
        if (options.frameworks) QCOMPARE(sign(frameworks + "Zeta.framework").exitStatus, 0);
        const Core::ToolResult refused = sign(mApp);
        QCOMPARE(refused.exitStatus, 1);
        QCOMPARE(refused.output, mApp + ": code object is not signed at all\nIn subcomponent: " + mApp + "/" + nested + "\n");
        QVERIFY(!QFileInfo::exists(mApp + "/_CodeSignature"));
        QCOMPARE(sign(mApp + "/" + nested).exitStatus, 0);
        QCOMPARE(sign(mApp).exitStatus, 0);
        QVERIFY(Core::RunTool("codesign", {"-dvv", mApp + "/" + nested}).output.contains("Authority=" + kDevName));
    }

    // While a tool works the event loop goes on: the tool works until a timer has fired ten times.
    void eventLoopRunsWhileAToolWorks() {
        const QString hold = TestSupport::TestRoot() + "/dsymutil-hold";
        QVERIFY(ModelFixtures::WriteFile(hold, ""));
        qputenv("CVT_HOLD_DSYMUTIL", QFile::encodeName(hold));
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [&ticks, &hold] {
            const QList<QStringList> calls = ToolCalls();
            if (!calls.isEmpty() && calls.last().first() == "dsymutil" && ++ticks == 10) QFile::remove(hold);
        });
        timer.start();
        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        timer.stop();
        QCOMPARE(messages.shown, QStringList());
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    // A run stopped while its tool works ends as failed, says which tool was stopped, starts no
    // further tool and changes nothing next to the app; what the tool started ends with it. A
    // keychain read that was stopped is told as such, not as a keychain without the identity.
    void stoppedRun_data() {
        QTest::addColumn<QStringList>("call");
        QTest::addColumn<bool>("hangs");  // the tool hangs with a child at work, else it is slow
        const QStringList xattr{"xattr", "-cr", kWorkApp};
        QTest::newRow("a slow tool") << xattr << false;
        QTest::newRow("a tool that hangs while its child works") << xattr << true;
        QTest::newRow("a slow keychain read") << QStringList{"security", "find-identity", "-v", "-p", "codesigning", "-P"} << false;
    }
    void stoppedRun() {
        QFETCH(QStringList, call);
        QFETCH(bool, hangs);
        const QString tool = call.first();
        const QString pids = TestSupport::TestRoot() + "/" + tool + ".pids";
        QFile::remove(pids);
        // Slow enough that only the stop ends it.
        if (tool == "security") SlowSecurity(600000);
        else if (hangs) qputenv("CVT_HANG_XATTR", QFile::encodeName(pids));
        else qputenv("CVT_DELAY_XATTR", "600000");
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&watch, &pids, &tool, hangs] {
            const QList<QStringList> calls = ToolCalls();
            if (calls.isEmpty() || calls.last().first() != tool) return;
            if (hangs && TestSupport::ReadPids(pids).size() < 2) return;
            watch.stop();
            AppSigning::StopRun();
        });
        watch.start(50);
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList{tool + " was stopped before it ended."});
        QCOMPARE(ToolCalls().last(), call);
        QCOMPARE(Tree(mFolder), before);
        if (hangs) {
            QCOMPARE(TestSupport::ReadPids(pids).size(), 2);
            QVERIFY(TestSupport::AllEnd(TestSupport::ReadPids(pids)));
        }
    }

    // A keychain of many identities, whose listing with their certificates runs far past the tail
    // kept of a failing tool's words: the run reads all of it, the identities listed first too.
    void keychainOfManyIdentities() {
        const QString colleagues = TestSupport::TestRoot() + "/colleagues";
        QDir(colleagues).removeRecursively();
        qint64 listed = 0;
        for (int i = 1; listed <= Core::kToolOutputTail + 16 * 1024; ++i) {
            const ModelFixtures::Identity colleague = ModelFixtures::MakeIdentity(
                colleagues, QStringLiteral("team-%1").arg(i, 3, 10, QLatin1Char('0')),
                QStringLiteral("Apple Development: Team Member %1 (K9XZ4TQW2R)").arg(i));
            QVERIFY(QFile::copy(colleague.certPath, IdentitiesDir() + "/" + QFileInfo(colleague.certPath).fileName()));
            QVERIFY(QFile::copy(colleague.keyPath, IdentitiesDir() + "/" + QFileInfo(colleague.keyPath).fileName()));
            listed = Core::RunTool("security", {"find-identity", "-v", "-p", "codesigning", "-P"}).output.toUtf8().size();
        }
        const auto removeColleagues = qScopeGuard([&colleagues] {
            for (const QString& name : QDir(colleagues).entryList(QDir::Files)) QFile::remove(IdentitiesDir() + "/" + name);
            QDir(colleagues).removeRecursively();
        });
        Messages messages;
        QVERIFY(AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown, QStringList());
    }

    // An application killed while its export runs: the tool dies with it, and a helper the tool
    // started works on in the run's folder, which the next start's clean-up leaves until the
    // helper has ended too.
    void killedApplicationsFolderStaysWhileItsToolsWork() {
        const QString pids = TestSupport::TestRoot() + "/xcodebuild.pids";
        QFile::remove(pids);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CVT_HANG_XCODEBUILD", pids);
        host.setProcessEnvironment(environment);
        host.start(CVT_SIGNING_CHILD, {"sign", mApp});
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::ReadPids(pids).size() == 2 || host.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(TestSupport::ReadPids(pids).size() == 2, host.readAll().constData());
        const QList<pid_t> started = TestSupport::ReadPids(pids);  // xcodebuild, then its helper
        host.kill();
        QVERIFY(host.waitForFinished());
        const bool toolEnded = QTest::qWaitFor([&] { return !TestSupport::ProcessRuns(started[0]); }, 60000);
        const QStringList left = LeftRunFolders();

        AppSigning::RemoveLeftovers();
        const QStringList kept = LeftRunFolders();
        const bool helperWorked = TestSupport::ProcessRuns(started[1]);
        ::kill(started[1], SIGKILL);
        QVERIFY(TestSupport::AllEnd({started[1]}));
        AppSigning::RemoveLeftovers();
        QVERIFY(TestSupport::AllEnd({started[0]}) && toolEnded);
        QVERIFY(helperWorked);
        QCOMPARE(left.size(), 1);
        QCOMPARE(kept, left);
        QCOMPARE(LeftRunFolders(), QStringList());
        QCOMPARE(Names(mFolder), QStringList{"Bob's App.app"});
    }

    // An application killed while it places the results: the next start's clean-up never removes
    // the user's original app, which the hidden folder of the swap may hold. It goes to the trash,
    // where it can be found; what the run alone made goes.
    void killedWhilePlacing_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("swapped");  // the original had left its place when the process died
        QTest::newRow("while the results are copied beside the app") << "copying" << false;
        QTest::newRow("between the swap and the check") << "checking" << true;
        QTest::newRow("while an earlier result goes to the trash") << "trashing" << true;
        QTest::newRow("before the results are put in place") << "placing" << true;
        QTest::newRow("before the replaced app is removed") << "removing" << true;
    }
    void killedWhilePlacing() {
        QFETCH(QString, step);
        QFETCH(bool, swapped);
        ModelFixtures::WriteFile(mFolder + "/Bob's App.ipa", "an earlier package");
        const QString trash = FreshTrash();
        const QStringList original = Tree(mApp);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CVT_KILL_AT", step);
        host.setProcessEnvironment(environment);
        host.start(CVT_SIGNING_CHILD, {"sign", mApp});
        QVERIFY(host.waitForFinished(120000));
        QCOMPARE(host.exitStatus(), QProcess::CrashExit);
        // Once swapped, the original lies in a hidden folder beside the signed app.
        if (swapped) QVERIFY(!QDir(mFolder).entryList({".corvinet-copy-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

        AppSigning::RemoveLeftovers();
        QCOMPARE(LeftRunFolders(), QStringList());
        QCOMPARE(QDir(mFolder).entryList({".corvinet-copy-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
        // The original is at its place, or whole in the trash.
        QStringList found;
        if (Tree(mApp) == original) found << mApp;
        for (const QString& name : QDir(trash + "/files").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (Tree(trash + "/files/" + name) == original) found << "trash";
        QCOMPARE(found, QStringList{swapped ? QStringLiteral("trash") : mApp});
        if (swapped) QVERIFY(QFileInfo(mApp + "/_CodeSignature/CodeResources").isFile());
    }

    // A tool that floods its output and fails: the message is the end of what it said, bounded,
    // after a line that says the rest was cut; the flood never sits whole in memory.
    void floodingToolsMessageIsBounded() {
        qputenv("CVT_FLOOD_XCODEBUILD", "200");
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;  // kilobytes
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        ::getrusage(RUSAGE_SELF, &usage);
        QCOMPARE(messages.shown.size(), 1);
        const QString shown = messages.shown.first();
        QVERIFY2(shown.startsWith("\u2026 (earlier output cut)\nxcodebuild: note: "), qPrintable(shown.left(80)));
        QVERIFY(shown.endsWith("\nerror: xcodebuild gave up after all that output"));
        QVERIFY2(shown.toUtf8().size() <= Core::kToolOutputTail + 64, qPrintable(QString::number(shown.size())));
        QVERIFY2(usage.ru_maxrss - peakBefore < 100 * 1024, qPrintable(QString::number(usage.ru_maxrss - peakBefore)));
        QCOMPARE(Tree(mFolder), before);
    }

    // A property list larger than any the run reads (the app's Info.plist, the chosen entitlements)
    // is refused before anything is copied, by a message that names the file.
    void propertyListOverTheCap_data() {
        QTest::addColumn<bool>("infoPlist");
        QTest::newRow("Info.plist") << true;
        QTest::newRow("entitlements") << false;
    }
    void propertyListOverTheCap() {
        QFETCH(bool, infoPlist);
        const QByteArray filler = "\t<key>NSFiller</key><string>" + QByteArray(Core::kPropertyListFileCap, 'x') + "</string>\n</dict>";
        const QString entitlements = TestSupport::TestRoot() + "/My Projects/ent's big.plist";
        if (infoPlist) ModelFixtures::WriteFile(mApp + "/Info.plist", ReadFile(mApp + "/Info.plist").replace("</dict>", filler));
        else ModelFixtures::WriteFile(entitlements, QByteArray("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n") + filler + "\n</plist>\n");
        const QStringList before = Tree(mFolder);
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), infoPlist ? QFileInfo() : QFileInfo(entitlements), kTeam));
        const QString tooLarge = QStringLiteral(" is larger than %1 bytes.").arg(Core::kPropertyListFileCap);
        QCOMPARE(messages.shown, QStringList{infoPlist ? "The Info.plist of \u201cBob's App.app\u201d cannot be read. | " +
                                                             QFileInfo(mApp).canonicalFilePath() + "/Info.plist" + tooLarge
                                                       : "The entitlements file \"ent's big.plist\" cannot be read. | " + entitlements + tooLarge});
        QCOMPARE(ToolCalls(), QList<QStringList>());
        QCOMPARE(Tree(mFolder), before);
    }

    // A second run asked for while one works (here from a message of the first) is refused, and the
    // first one places only its own results.
    void secondRunRefused() {
        qputenv("CVT_FAIL_CODESIGN", "--entitlements");
        QStringList shown;
        bool inner = true;
        AppSigning::SetMessageHandler([&](const QString& message, const QString& explanation) {
            shown << message;
            if (shown.size() == 1) inner = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
            Q_UNUSED(explanation)
        });
        // The working directory holds files that a copy from an empty folder name would take.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(TestSupport::TestRoot());
        const QStringList before = Tree(mFolder);
        const bool outer = AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam);
        QDir::setCurrent(cwd);
        QVERIFY(!outer);
        QVERIFY(!inner);
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.first().endsWith(": errSecInternalComponent"), qPrintable(shown.first()));
        QCOMPARE(shown.last(), QStringLiteral("A signing run is already under way."));
        QCOMPARE(Tree(mFolder), before);
    }

    // Folders that killed runs of earlier processes left are removed, with the staging folders their
    // copy-back made; a folder whose run still works (locked) stays, and so does anything else. The
    // folders of a swap, which may hold the user's original app (under the exchange's aside name on
    // a file system without the exchange), go to the trash.
    void removeLeftovers() {
        const QString base = Core::PrivateTempDir();
        const QString dead = base + "/signing-Ab12Cd", live = base + "/signing-Ef34Gh", other = base + "/signing-notours";
        const QString staging = mFolder + "/.corvinet-copy-Xy56Zw", foreign = mFolder + "/.corvinet-copy-Qr78St";
        const QString slot = mFolder + "/.corvinet-copy-Sw12Ap", aside = slot + ".previous";
        for (const QString& folder : {dead, live, other, staging, foreign}) ModelFixtures::WriteFile(folder + "/left", "x");
        for (const QString& original : {slot, aside}) ModelFixtures::WriteFile(original + "/Info.plist", "the user's original");
        ModelFixtures::WriteFile(dead + "/staging", QFile::encodeName(staging) + '\0' + QFile::encodeName(mApp) + '\0');
        ModelFixtures::WriteFile(dead + "/staging-slots", QFile::encodeName(slot) + '\0');
        const QString trash = FreshTrash();
        const int lock = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0);

        AppSigning::RemoveLeftovers();
        ::close(lock);
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(staging));
        QVERIFY(QFileInfo::exists(live));
        QVERIFY(QFileInfo::exists(other));
        QVERIFY(QFileInfo::exists(foreign));
        QVERIFY(QFileInfo::exists(mApp + "/Info.plist"));
        for (const QString& original : {slot, aside}) {
            QVERIFY(!QFileInfo::exists(original));
            QCOMPARE(ReadFile(trash + "/files/" + QFileInfo(original).fileName() + "/Info.plist"), QByteArray("the user's original"));
        }
        for (const QString& folder : {live, other, foreign}) QDir(folder).removeRecursively();
    }

    void copyItemsBack_data() {
        QTest::addColumn<QString>("source");         // "absolute", "relative" or "empty"
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QStringList>("existing");   // items in the target folder already ("x/" a folder)
        QTest::addColumn<QString>("refusedByTrash");
        QTest::addColumn<QString>("kept");           // an item of the target folder that is the user's, never touched
        QTest::addColumn<QString>("failure");        // part of the one failure, "" for none
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QByteArray>("notes");       // notes.txt in the target folder afterwards
        QTest::newRow("new items") << "absolute" << true << QStringList{} << "" << "" << "" << QStringList{} << QByteArray("new notes");
        QTest::newRow("the app is replaced whole, not trashed") << "absolute" << true << QStringList{"Out's.app/"} << "" << "" << ""
                                                               << QStringList{} << QByteArray("new notes");
        QTest::newRow("another item in the way goes to the trash first") << "absolute" << true << QStringList{"notes.txt"} << "" << ""
                                                                        << "" << QStringList{"notes.txt"} << QByteArray("new notes");
        QTest::newRow("the trash refuses: nothing is put in place") << "absolute" << true << QStringList{"Out's.app/", "notes.txt"}
                                                                   << "notes.txt" << "" << "\u201cnotes.txt\u201d is in the way"
                                                                   << QStringList{} << QByteArray("old");
        QTest::newRow("a kept item in a result's way: nothing is placed")
            << "absolute" << true << QStringList{"Out's.app/", "notes.txt"} << "" << "notes.txt"
            << "The run's \u201cnotes.txt\u201d cannot take its place: the earlier one is or holds" << QStringList{} << QByteArray("old");
        QTest::newRow("a kept item inside the replaced one: nothing is placed")
            << "absolute" << true << QStringList{"Out's.app/", "notes.txt"} << "" << "Out's.app/stale"
            << "The signed \u201cOut's.app\u201d cannot take its place: it holds" << QStringList{} << QByteArray("old");
        QTest::newRow("target folder missing") << "absolute" << false << QStringList{} << "" << "" << "copy to" << QStringList{}
                                              << QByteArray();
        QTest::newRow("relative source refused") << "relative" << true << QStringList{} << "" << "" << "Refused" << QStringList{}
                                                << QByteArray();
        QTest::newRow("empty source refused") << "empty" << true << QStringList{} << "" << "" << "Refused" << QStringList{}
                                             << QByteArray();
    }
    void copyItemsBack() {
        QFETCH(QString, source);
        QFETCH(bool, targetExists);
        QFETCH(QStringList, existing);
        QFETCH(QString, refusedByTrash);
        QFETCH(QString, kept);
        QFETCH(QString, failure);
        QFETCH(QStringList, trashed);
        QFETCH(QByteArray, notes);
        const QString from = TestSupport::TestRoot() + "/copy from", to = TestSupport::TestRoot() + "/copy to";
        QDir(from).removeRecursively();
        QDir(to).removeRecursively();
        ModelFixtures::WriteFile(from + "/Out's.app/Info.plist", "new");
        ModelFixtures::WriteFile(from + "/notes.txt", "new notes");
        if (targetExists) QDir().mkpath(to);
        for (const QString& item : existing) {
            if (item.endsWith('/')) ModelFixtures::WriteFile(to + "/" + item + "stale", "old");
            else ModelFixtures::WriteFile(to + "/" + item, "old");
        }
        const QStringList before = Tree(to);
        auto* trash = new TrashRecorder(refusedByTrash);
        Desktop::SetServices(std::unique_ptr<Desktop::Services>(trash));
        // A relative folder is one of the working directory, which holds the source's twin.
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(TestSupport::TestRoot());

        AppSigning::CopyBack copy;
        copy.fromDir = source == "absolute" ? from : source == "relative" ? QStringLiteral("copy from") : QString();
        copy.toDir = to;
        copy.replacedName = "Out's.app";
        if (!kept.isEmpty()) copy.kept << to + "/" + kept;
        const QStringList failures = AppSigning::CopyItemsBack(copy);
        QDir::setCurrent(cwd);

        QCOMPARE(trash->trashed, trashed);
        if (!failure.isEmpty()) {
            QCOMPARE(failures.size(), 1);
            QVERIFY2(failures.first().contains(failure), qPrintable(failures.first()));
            QCOMPARE(Tree(to), before);
            QVERIFY(targetExists || !QFileInfo::exists(to));
            return;
        }
        QCOMPARE(failures, QStringList());
        QCOMPARE(Names(to), QStringList({"Out's.app", "notes.txt"}));
        QCOMPARE(Names(to + "/Out's.app"), QStringList{"Info.plist"});
        QCOMPARE(ReadFile(to + "/Out's.app/Info.plist"), QByteArray("new"));
        QCOMPARE(ReadFile(to + "/notes.txt"), notes);
        QCOMPARE(Names(from), QStringList({"Out's.app", "notes.txt"}));
    }

    void createDirectory_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("made");
        QTest::newRow("nested") << QStringList{"a b", "c'd"} << true;
        QTest::newRow("none: the base") << QStringList{} << true;
        QTest::newRow("parent reference") << QStringList{"..", "x"} << false;
        QTest::newRow("separator in a name") << QStringList{"a/b"} << false;
        QTest::newRow("a file in the way") << QStringList{"file"} << false;
    }
    void createDirectory() {
        QFETCH(QStringList, names);
        QFETCH(bool, made);
        const QString base = TestSupport::TestRoot() + "/create";
        QDir(base).removeRecursively();
        ModelFixtures::WriteFile(base + "/file", "x");
        const QFileInfo result = AppSigning::CreateDirectory(QFileInfo(base), names);
        QCOMPARE(!result.filePath().isEmpty(), made);
        if (made) {
            QCOMPARE(result.absoluteFilePath(), QStringList(QStringList{base} + names).join('/'));
            QVERIFY(result.isDir());
        }
        QVERIFY(AppSigning::CreateDirectory(QFileInfo(), {"x"}).filePath().isEmpty());
    }
};

CVT_TEST_MAIN(TestSigningRun)
#include "tst_signingrun.moc"
