#include "TestMain.h"

#include "SigningFixtures.h"
#include "NoPrivateTempDir.h"
#include "core/Exceptions.h"
#include "core/Paths.h"
#include "model/ProvisioningProfile.h"
#include "platform/NSError.h"
#include "shell/Prefs.h"
#include "signing/AppSigning.h"
#include "signing/Signer.h"

#include <sys/stat.h>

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
        QDir(mFolder).removeRecursively();
        QDir().mkpath(mFolder);
        mApp = MakeApp(mFolder);
        InstallStandardProfiles();
        ClearToolCalls();
    }

    void cleanup() {
        for (const char* how : {"CVT_FAIL_", "CVT_CRASH_"})
            for (const char* tool : {"CODESIGN", "XCODEBUILD", "DSYMUTIL", "XATTR"}) qunsetenv((QByteArray(how) + tool).constData());
        UseToolStandins();
        // Whatever the outcome, the run's private folder is gone.
        QCOMPARE(LeftRunFolders(), QStringList());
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

        // The export options as xcodebuild read them: the distribution profile's team and name.
        QCOMPARE(PlistTyped(mFolder + "/ExportOptions.plist"),
                 QStringList({"manageAppVersionAndBuildNumber: boolean = false", "method: string = app-store-connect",
                              "provisioningProfiles.com.example.app: string = Bob App Store", "provisioningProfiles: dict",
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

    void failureShownOnce_data() {
        QTest::addColumn<QString>("failVariable");
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QString>("profiles");  // "" standard, else which profiles to install
        QTest::addColumn<QString>("message");   // the one message, or the start of it
        QTest::addColumn<QStringList>("leftNextToApp");

        const QStringList signedCopy{"Bob's App.app", "Bob's App.app.dSYM", "entitlements.plist"};
        const QStringList archived{"Bob's App.app", "Bob's App.app.dSYM", "Bob's App.xcarchive", "entitlements.plist"};
        QTest::newRow("no distribution profile") << "" << "" << "dev"
            << "No matching distribution profile found.\n\nNo distribution profile that matches the team K9XZ4TQW2R and the "
               "application identifier com.example.app which matches any of your installed signing certificates was found."
            << QStringList{"Bob's App.app"};
        QTest::newRow("distribution certificate missing") << "" << "" << "dev,distStranger"
            << "Missing distribution certificate\n\nYou don't have any distribution certificates on your computer that match "
               "the installed distribution profiles for this app."
            << QStringList{"Bob's App.app"};
        QTest::newRow("no development profile") << "" << "" << "dist"
            << "No matching development profile found.\n\nNo development profile that matches the team K9XZ4TQW2R and the "
               "application identifier com.example.app which matches any of your installed signing certificates was found."
            << QStringList{"Bob's App.app"};
        QTest::newRow("development certificate missing") << "" << "" << "dist,devStranger"
            << "Missing development certificate\n\nYou don't have any development certificates on your computer that match "
               "the installed development profiles for this app."
            << QStringList{"Bob's App.app"};
        QTest::newRow("dsymutil fails: its output") << "CVT_FAIL_DSYMUTIL" << "Bob" << ""
            << "error: cannot parse the debug map for '" + kWorkApp + "/Bob's App': No such file or directory"
            << QStringList{"Bob's App.app"};
        QTest::newRow("xattr fails: its output") << "CVT_FAIL_XATTR" << "Bob" << ""
            << "xattr: [Errno 1] Operation not permitted: '" + kWorkApp + "'" << signedCopy;
        QTest::newRow("a framework's signing fails: codesign's output") << "CVT_FAIL_CODESIGN" << "Zeta.framework" << ""
            << kWorkApp + "/Frameworks/Zeta.framework: errSecInternalComponent" << signedCopy;
        QTest::newRow("the app's signing fails: codesign's output") << "CVT_FAIL_CODESIGN" << "--entitlements" << ""
            << kWorkApp + ": errSecInternalComponent" << signedCopy;
        QTest::newRow("codesign ends without a word: how it ended") << "CVT_CRASH_CODESIGN" << "Zeta.framework" << ""
            << "codesign ended abnormally, without a message." << signedCopy;
        QTest::newRow("dsymutil ends without a word") << "CVT_CRASH_DSYMUTIL" << "Bob" << ""
            << "dsymutil ended abnormally, without a message." << QStringList{"Bob's App.app"};
        QTest::newRow("export ends without a word") << "CVT_CRASH_XCODEBUILD" << "xcarchive" << ""
            << "xcodebuild ended abnormally, without a message." << archived;
        QTest::newRow("no signature to read back") << "CVT_FAIL_CODESIGN" << "-dvv" << ""
            << "Couldn't get signing identity for the app" << archived;
        QTest::newRow("export fails: xcodebuild's output") << "CVT_FAIL_XCODEBUILD" << "xcarchive" << ""
            << "Command line invocation:" << archived;
        QTest::newRow("profile file not named after its UUID") << "" << "" << "devRenamed,dist"
            << QString("\u201c") + kDevUUID + ".mobileprovision\u201d" << signedCopy.mid(0, 2);
    }
    void failureShownOnce() {
        QFETCH(QString, failVariable);
        QFETCH(QString, failOn);
        QFETCH(QString, profiles);
        QFETCH(QString, message);
        QFETCH(QStringList, leftNextToApp);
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
        Messages messages;
        QVERIFY(!AppSigning::Sign(QFileInfo(mApp), QFileInfo(), kTeam));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY2(messages.shown.first().startsWith(message) || messages.shown.first().contains(message),
                 qPrintable(messages.shown.first()));
        if (failVariable == QLatin1String("CVT_FAIL_XCODEBUILD")) {
            QVERIFY(messages.shown.first().contains("error: exportArchive: No signing certificate"));
            QVERIFY(messages.shown.first().endsWith("** EXPORT FAILED **"));
        }
        // What the run made up to the failure is copied back; nothing half-written is left.
        QCOMPARE(Names(mFolder), leftNextToApp);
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
        QVERIFY(AppSigning::BuildTempDir().filePath().isEmpty());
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
        Apple::NSError error;
        Messages messages;
        QVERIFY(!signer.Sign(QFileInfo(mApp), true, error));
        QCOMPARE(messages.shown.size(), 1);
        QVERIFY(messages.shown.first().startsWith("No signing identity in your keychain goes with the profile \"Bob Development\"."));
        for (const QStringList& call : ToolCalls()) QVERIFY(call.first() != QLatin1String("codesign"));
    }

    void copyItemsBack_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("existing");  // what is at the target's place already: "", "file", "folder"
        QTest::newRow("new items") << true << "";
        QTest::newRow("replaces a folder whole") << true << "folder";
        QTest::newRow("replaces a file") << true << "file";
        QTest::newRow("target folder missing") << false << "";
    }
    void copyItemsBack() {
        QFETCH(bool, targetExists);
        QFETCH(QString, existing);
        const QString from = TestSupport::TestRoot() + "/copy from", to = TestSupport::TestRoot() + "/copy to";
        QDir(from).removeRecursively();
        QDir(to).removeRecursively();
        ModelFixtures::WriteFile(from + "/Out's.app/Info.plist", "new");
        ModelFixtures::WriteFile(from + "/notes.txt", "notes");
        if (targetExists) QDir().mkpath(to);
        if (existing == "folder") ModelFixtures::WriteFile(to + "/Out's.app/stale", "old");
        if (existing == "file") ModelFixtures::WriteFile(to + "/Out's.app", "old");

        const QStringList failures = AppSigning::CopyItemsBack(from, to);
        if (!targetExists) {
            QCOMPARE(failures.size(), 2);
            QVERIFY(!QFileInfo::exists(to));
            return;
        }
        QCOMPARE(failures, QStringList());
        QCOMPARE(Names(to), QStringList({"Out's.app", "notes.txt"}));
        QCOMPARE(Names(to + "/Out's.app"), QStringList{"Info.plist"});
        QCOMPARE(ReadFile(to + "/Out's.app/Info.plist"), QByteArray("new"));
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
