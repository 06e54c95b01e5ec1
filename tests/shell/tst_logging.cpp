/*
 * Follows the log file through start, writing and failure: Init() empties it and turns logging on,
 * WriteLine() adds one entry, and a failed start or write turns logging off until Init() succeeds
 * again. That state belongs to the process, so the first test must come before any Init(), and the
 * later ones call it themselves. Tests that change the environment or the process limits put them
 * back before checks that could end the test early.
 */
#include "TestMain.h"

#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "shell/Logging.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
int FileMode(const QString& path) {
    struct stat st {};
    // The mask drops the file type bits, so the result compares directly with 0600; -1 matches no
    // mode and marks a file that could not be examined.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
QString LogPath() {
    return Core::AppDataDir() + QStringLiteral("/log.txt");
}
QByteArray ReadLog() {
    QFile f(LogPath());
    // The placeholder keeps a missing log apart from an empty one, which several tests expect.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
}  // namespace

class TestLogging : public QObject {
    Q_OBJECT

private slots:
    // Must run first: nothing has opened the log yet.
    void writeBeforeInitDoesNothing() {
        Logging::WriteLine(QStringLiteral("early"));
        QVERIFY(!QFileInfo::exists(LogPath()));
    }

    void initEmptiesTheLogAndLinesAreWrittenAsGiven() {
        QFile old(LogPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous run\n");
        // Leaves the old file at mode 0604, so Init() has to narrow the permissions of an existing
        // file as well as empty it.
        old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        old.close();

        Logging::Init();
        QCOMPARE(ReadLog(), QByteArray());
        QCOMPARE(FileMode(LogPath()), 0600);
        Logging::WriteLine(QStringLiteral("first"));
        Logging::WriteLine(QString());
        Logging::WriteLine(QStringLiteral("stack\n  frame 1\n  frame 2"));
        Logging::WriteLine(QStringLiteral("Grüße ✓"));
        // Each call adds just one line break: the null string gives a blank line, and breaks
        // inside a text stay as they are.
        QCOMPARE(ReadLog(), QStringLiteral("first\n\nstack\n  frame 1\n  frame 2\nGrüße ✓\n").toUtf8());

        // A second launch keeps only its own lines.
        Logging::Init();
        Logging::WriteLine(QStringLiteral("second run"));
        QCOMPARE(ReadLog(), QByteArray("second run\n"));
    }

    void unavailableFolderTurnsLoggingOff() {
        // Starts from working, empty logging, so that a stray write after the failed start would
        // show up in this file.
        Logging::Init();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        // A regular file where the folder would have to be: the application folder cannot be made.
        const QString blocker = TestSupport::TestRoot() + QStringLiteral("/not-a-folder");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        Logging::Init();
        Logging::WriteLine(QStringLiteral("lost"));
        // LogPath() follows this variable, so it has to be back before the earlier log can be
        // read.
        qputenv("XDG_DATA_HOME", saved);
        // The earlier log is not written to either once a start failed.
        QCOMPARE(ReadLog(), QByteArray());
    }

    void failingWriteTurnsLoggingOffWithoutRaising() {
        Logging::Init();
        // A file size limit makes the next write fail the way a full disk does.
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding the limit also raises SIGXFSZ, which ends the process by default. Ignored, it
        // leaves the write to fail with an error.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = saved;
        // Only the soft limit is lowered, because a lowered hard limit could not be raised again
        // without privileges. The line needs 10 bytes with its line break, so it cannot fit into
        // 4.
        tiny.rlim_cur = 4;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
        Logging::WriteLine(QStringLiteral("disk full"));
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(!Logging::Enabled());
        // Part of the line may have reached the file before the failure, so its content is not
        // prescribed, only that it stops growing.
        const QByteArray partial = ReadLog();
        // Logging stays off: nothing more is written.
        Logging::WriteLine(QStringLiteral("after"));
        QCOMPARE(ReadLog(), partial);
    }

    void linkUnderTheLogsNameIsNotFollowed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file") << "link";
        QTest::newRow("FIFO") << "fifo";
    }
    void linkUnderTheLogsNameIsNotFollowed() {
        QFETCH(QString, kind);
        const QString victim = TestSupport::TestRoot() + QStringLiteral("/victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly | QIODevice::Truncate));
        v.write("keep me\n");
        v.close();
        // Earlier tests left a log here, and neither a link nor a FIFO can be created under a name
        // in use.
        QFile::remove(LogPath());
        if (kind == QLatin1String("link")) QVERIFY(QFile::link(victim, LogPath()));
        else QCOMPARE(::mkfifo(QFile::encodeName(LogPath()).constData(), 0600), 0);

        // A plain open of a FIFO for writing waits for a reader, and there is none here, so Init()
        // must replace what it finds instead of opening it.
        Logging::Init();
        Logging::WriteLine(QStringLiteral("line"));
        QVERIFY(Logging::Enabled());
        QVERIFY(!QFileInfo(LogPath()).isSymLink());
        QVERIFY(QFileInfo(LogPath()).isFile());
        QCOMPARE(ReadLog(), QByteArray("line\n"));
        QCOMPARE(FileMode(LogPath()), 0600);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("keep me\n"));
    }

    // Whoever ran it, a tool stopped after its time is in the log, without its arguments or output.
    void toolStoppedForItsTimeIsLogged() {
        const QString tool = TestSupport::TestRoot() + QStringLiteral("/defaults");
        QFile f(tool);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Because of exec, sleep takes over the shell's process, so stopping the tool leaves no
        // child running.
        f.write("#!/bin/sh\necho secret-output\nexec sleep 60\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("CVT_TOOL_DEFAULTS", QFile::encodeName(tool));
        qputenv("CVT_TOOL_TIMEOUT_DEFAULTS", "200");
        Logging::Init();
        const Core::ToolResult r = Core::RunTool(QStringLiteral("defaults"), {QStringLiteral("read"), QStringLiteral("secret-argument")});
        // Removed before the checks, so that a failing one does not leave the substitute tool in
        // place for later tests.
        qunsetenv("CVT_TOOL_DEFAULTS");
        qunsetenv("CVT_TOOL_TIMEOUT_DEFAULTS");
        QVERIFY(r.timedOut);
        QCOMPARE(ReadLog(), QByteArray("defaults did not finish within 1 second and was stopped.\n"));
    }

    void oneLineHoldsOnlySoMuch() {
        Logging::Init();
        const QString huge(3 * 1024 * 1024, QLatin1Char('x'));
        Logging::WriteLine(huge);
        Logging::WriteLine(QStringLiteral("next"));
        const QByteArray log = ReadLog();
        // Leaves room above the 256 * 1024 characters that are kept for the closing note and the
        // second line.
        QVERIFY(log.size() < 300 * 1024);
        QVERIFY(log.endsWith(" more characters not logged]\nnext\n"));
        QVERIFY(log.startsWith(QByteArray(1024, 'x')));
        // A character outside the basic plane is never cut in half.
        Logging::Init();
        // The text is 262143 letters and two emoji of two UTF-16 units each. A cut at 262144 units
        // would fall inside the first emoji, so it moves back by one, and both emoji, 4 units, are
        // reported as not logged.
        Logging::WriteLine(QString(256 * 1024 - 1, QLatin1Char('a')) + QString::fromUtf8("😀😀"));
        const QByteArray cut = ReadLog();
        // Broken UTF-8 decodes to replacement characters, which encode to other bytes, so the
        // round trip would not match.
        QVERIFY(QString::fromUtf8(cut).toUtf8() == cut);
        QVERIFY(cut.contains(" [4 more characters not logged]\n"));
    }
};

CVT_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
