#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/JsonInput.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "core/UrlRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

class TestCore : public QObject {
    Q_OBJECT

private slots:
    void exceptionsShareTheBase() {
        try {
            throw NilObjectException(QStringLiteral("nil"), 7);
        } catch (const RuntimeException& e) {
            QCOMPARE(e.Message(), QStringLiteral("nil"));
            QCOMPARE(e.ErrorNumber(), 7LL);
            QCOMPARE(QString::fromLatin1(e.TypeName()), QStringLiteral("NilObjectException"));
        }
        QCOMPARE(QString::fromLatin1(ObjC::ObjCException().TypeName()), QStringLiteral("ObjC.ObjCException"));
    }

    void appDataDirIsPrivate() {
        const QString dir = Core::AppDataDir();
        QVERIFY(dir.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QVERIFY(dir.endsWith(QLatin1String(Core::kBundleIdentifier)));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void privateTempDirRefusesAForeignOrOpenFolder() {
        // A folder under the usual name that others can read is not used.
        const QString usual = qEnvironmentVariable("TMPDIR") + QStringLiteral("/corvinet-%1").arg(::getuid());
        QDir().mkpath(usual);
        ::chmod(QFile::encodeName(usual).constData(), 0755);
        const QString dir = Core::PrivateTempDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY(dir != usual);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(Core::PrivateTempDir(), dir);
    }

    void atomicWriteReplacesWholeWithMode() {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("prefs.conf"));
        QVERIFY(Core::WriteFileAtomically(path, "first"));
        QVERIFY(Core::WriteFileAtomically(path, "second"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second"));
        QCOMPARE(int(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther)), 0);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(!Core::WriteFileAtomically(tmp.filePath(QStringLiteral("missing/x")), "x"));
    }

    void toolRunnerPassesArgumentsWhole() {
        const QStringList args{QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral("\"q\";`x`")};
        const Core::ToolResult r = Core::RunTool(QStringLiteral("/bin/echo"), args);
        QVERIFY(r.started);
        QCOMPARE(r.exitStatus, 0);
        QCOMPARE(r.output, args.join(QLatin1Char(' ')) + QLatin1Char('\n'));

        const Core::ToolResult failing = Core::RunTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo err >&2; exit 3")});
        QCOMPARE(failing.exitStatus, 3);
        QCOMPARE(failing.output, QStringLiteral("err\n"));

        const Core::ToolResult missing = Core::RunTool(QStringLiteral("/nonexistent/tool"), {});
        QVERIFY(!missing.started);
        QCOMPARE(missing.exitStatus, -1);
    }

    void toolPathsFollowTheTableAndTheEnvironment() {
        QCOMPARE(Core::ToolPath(QStringLiteral("security")), Core::HelpersDir() + QStringLiteral("/security"));
        QCOMPARE(Core::ToolPath(QStringLiteral("codesign")), QStringLiteral("/usr/bin/codesign"));
        qputenv("CVT_TOOL_CODESIGN", "/opt/fake/codesign");
        QCOMPARE(Core::ToolPath(QStringLiteral("codesign")), QStringLiteral("/opt/fake/codesign"));
        qunsetenv("CVT_TOOL_CODESIGN");
    }
    void outsideJsonNestsOnlySoDeep() {
        const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        const QByteArray ok = nested(Core::kMaxJsonDepth);
        QVERIFY(Core::TryParseJson(ok.constBegin(), ok.constEnd()).has_value());
        const QByteArray deep = nested(100000);
        QVERIFY_THROWS_EXCEPTION(JSONException, Core::ParseJson(deep.constBegin(), deep.constEnd()));
        const QByteArray notJson("{\"a\":");
        QVERIFY(!Core::TryParseJson<nlohmann::json>(notJson.constBegin(), notJson.constEnd()).has_value());
        const QByteArray object(R"({"b":1,"a":[true,{"c":"d"}]})");
        QCOMPARE(Core::ParseJson(object.constBegin(), object.constEnd()).dump(), object.toStdString());
    }

    void onlyRegularFilesUpToTheCapAreRead() {
        QTemporaryDir dir;
        const QString regular = dir.filePath(QStringLiteral("key.p8"));
        QFile f(regular);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("-----BEGIN PRIVATE KEY-----\n");
        f.close();
        QByteArray data("untouched");
        QVERIFY(Core::ReadRegularFile(regular, Core::kSmallFileCap, data));
        QCOMPARE(data, QByteArray("-----BEGIN PRIVATE KEY-----\n"));

        QString error;
        data = "untouched";
        QVERIFY(!Core::ReadRegularFile(regular, 4, data, &error));
        QVERIFY(error.contains(QStringLiteral("larger")));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path(), dir.filePath(QStringLiteral("missing"))}) {
            error.clear();
            QVERIFY2(!Core::ReadRegularFile(path, Core::kSmallFileCap, data, &error), qPrintable(path));
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(data, QByteArray("untouched"));
    }

    void addressRules_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("sameOrigin");
        QTest::newRow("https") << "https://updates.example.com/a" << "HTTPS://Updates.Example.com:443/b" << true << true;
        QTest::newRow("https, other port") << "https://updates.example.com/a" << "https://updates.example.com:8443/a" << true << false;
        QTest::newRow("https, other host") << "https://updates.example.com/a" << "https://updates.example.com.evil.example/a" << true << false;
        QTest::newRow("http elsewhere") << "http://updates.example.com/a" << "https://updates.example.com/a" << false << false;
        QTest::newRow("loopback v4") << "http://127.0.0.1:4000/a" << "http://127.0.0.1:4000/b" << true << true;
        QTest::newRow("loopback v6") << "http://[::1]:4000/a" << "http://localhost:4000/a" << true << false;
        QTest::newRow("localhost") << "http://LOCALHOST:80/a" << "http://localhost/a" << true << true;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/a" << "ftp://127.0.0.1/a" << false << true;
        QTest::newRow("no host") << "https:///a" << "https:///a" << false << true;
        QTest::newRow("relative") << "/apps/x.json" << "https://updates.example.com/a" << false << false;
    }
    void addressRules() {
        QFETCH(QString, url);
        QFETCH(QString, other);
        QFETCH(bool, allowed);
        QFETCH(bool, sameOrigin);
        QCOMPARE(Core::IsSecureOrLoopback(QUrl(url)), allowed);
        QCOMPARE(Core::IsSameOrigin(QUrl(url), QUrl(other)), sameOrigin);
    }
};

CVT_TEST_MAIN(TestCore)
#include "tst_core.moc"
