#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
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
};

CVT_TEST_MAIN(TestCore)
#include "tst_core.moc"
