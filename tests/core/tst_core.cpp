#include "TestMain.h"

#include "NoPrivateTempDir.h"
#include "Processes.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/JsonInput.h"
#include "core/Paths.h"
#include "core/ToolRunner.h"
#include "core/UrlRules.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs the shell script with RunTool (waited) or StartTool, the loop running until it ends or
// limitMs has passed.
Core::ToolResult RunShell(bool waited, const QString& script, const Core::ToolOptions& options, int limitMs) {
    const QStringList arguments{QStringLiteral("-c"), script};
    if (waited) return Core::RunTool(QStringLiteral("/bin/sh"), arguments, options);
    Core::ToolResult result;
    QEventLoop loop;
    std::unique_ptr<Core::ToolJob> job(Core::StartTool(QStringLiteral("/bin/sh"), arguments, options, [&](const Core::ToolResult& r) {
        result = r;
        loop.quit();
    }));
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

}  // namespace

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

    void privateTempDirRaisesWhenNoneCanBeMade() {
        const QString dir = Core::PrivateTempDir();
        {
            const TestSupport::NoPrivateTempDir broken(dir);
            QVERIFY(broken.Ready());
            QVERIFY_THROWS_EXCEPTION(IOException, Core::PrivateTempDir());
        }
        QCOMPARE(Core::PrivateTempDir(), dir);
    }

    void appDataDirFollowsALinkToAFolderOfTheUser_data() {
        QTest::addColumn<QString>("target");  // what the link leads to
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("why");
        QTest::newRow("own folder") << "folder" << true << "";
        QTest::newRow("nothing") << "missing" << false << "leads to nothing";
        QTest::newRow("a file") << "file" << false << "not a folder";
        QTest::newRow("another user's folder") << "foreign" << false << "belongs to another user";
    }
    void appDataDirFollowsALinkToAFolderOfTheUser() {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        QFETCH(QString, why);
        const QString appDir = Core::ApplicationSupportDir() + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier);
        QDir(appDir).removeRecursively();
        QFile::remove(appDir);
        QTemporaryDir elsewhere;
        const QString to = elsewhere.filePath(target);
        if (target == QLatin1String("folder") || target == QLatin1String("foreign")) QVERIFY(QDir().mkdir(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        if (target == QLatin1String("file")) {
            QFile f(to);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (target == QLatin1String("foreign") && ::chown(QFile::encodeName(to).constData(), 65534, 65534) != 0)
            QSKIP("only the superuser can give a folder to another user");
        QVERIFY(QFile::link(to, appDir));

        QString problem;
        const QString dir = Core::AppDataDir(&problem);
        if (followed) {
            QCOMPARE(dir, QFileInfo(to).canonicalFilePath());
            QVERIFY(problem.isEmpty());
            QCOMPARE(int(QFileInfo(to).permissions() & (QFile::ReadOther | QFile::ExeOther)), 0);
        } else {
            QCOMPARE(dir, QString());
            QVERIFY2(problem.startsWith(appDir) && problem.contains(why), qPrintable(problem));
            if (target == QLatin1String("foreign")) QVERIFY(QFileInfo(to).permissions() & QFile::ReadOther);
        }
        QFile::remove(appDir);
        QVERIFY(!Core::AppDataDir().isEmpty());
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

    void toolThatHangsIsStoppedAndReported() {
        QStringList reported;
        Core::SetToolReport([&reported](const QString& line) { reported.append(line); });
        // Long enough for the shell to have said its word on a slow machine.
        Core::ToolOptions options;
        options.timeoutMs = 3000;
        const Core::ToolResult r = Core::RunTool(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo begun; exec sleep 60"), QStringLiteral("secret-argument")},
            options);
        Core::SetToolReport(nullptr);
        QVERIFY(r.started);
        QVERIFY(r.timedOut);
        QCOMPARE(r.exitStatus, -1);
        QCOMPARE(r.output, QStringLiteral("begun\nsh did not finish within 3 seconds and was stopped.\n"));
        // Reported once, by the tool's name and limit alone: neither its arguments nor its output.
        QCOMPARE(reported, QStringList{QStringLiteral("sh did not finish within 3 seconds and was stopped.")});
        QVERIFY(Core::ToolTimeoutMs(QStringLiteral("tokenquill")) >= 30000);
        QVERIFY(Core::ToolTimeoutMs(QStringLiteral("/usr/bin/xcodebuild")) > Core::ToolTimeoutMs(QStringLiteral("codesign")));
        qputenv("CVT_TOOL_TIMEOUT_TOKENQUILL", "250");
        QCOMPARE(Core::ToolTimeoutMs(QStringLiteral("/opt/x/tokenquill")), 250);
        qunsetenv("CVT_TOOL_TIMEOUT_TOKENQUILL");
    }

    // A started tool leaves the loop running: a timer fires while it runs, and the handler gets the
    // result once, later, for a tool that ends, one that cannot start, one stopped and one past its time.
    void startedToolLeavesTheLoopRunning() {
        QEventLoop loop;
        QList<Core::ToolResult> results;
        const auto collect = [&](const Core::ToolResult& r) {
            results.append(r);
            if (results.size() == 4) loop.quit();
        };
        // The tool that ends waits for the loop to have ticked ten times, so it ends only when the
        // loop ran while it worked.
        QTemporaryDir dir;
        const QString ticked = dir.filePath(QStringLiteral("ticked"));
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks, &ticked] {
            if (++ticks == 10) QFile(ticked).open(QIODevice::WriteOnly);
        });
        ticker.start(10);
        Core::ToolOptions input;
        input.stdinData = "fed";
        auto* ends = Core::StartTool(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("while [ ! -e \"$1\" ]; do sleep 0.01; done; cat; exit 4"),
                                      QStringLiteral("sh"), ticked},
                                     input, collect, &loop);
        Core::StartTool(QStringLiteral("/nonexistent/tool"), {}, {}, collect, &loop);
        QVERIFY(results.isEmpty());
        auto* stopped = Core::StartTool(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, {}, collect, &loop);
        QTimer::singleShot(50, stopped, [stopped] { stopped->Stop(); });
        Core::ToolOptions shortTime;
        shortTime.timeoutMs = 100;
        Core::StartTool(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, shortTime, collect, &loop);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(results.size(), 4);
        QVERIFY(ticks >= 10);
        QVERIFY(!ends->IsRunning());
        const auto find = [&](auto pred) { return *std::find_if(results.cbegin(), results.cend(), pred); };
        const auto notStarted = find([](const Core::ToolResult& r) { return !r.started; });
        QCOMPARE(notStarted.exitStatus, -1);
        const auto byStop = find([](const Core::ToolResult& r) { return r.stopped; });
        QVERIFY(!byStop.timedOut);
        QCOMPARE(byStop.exitStatus, -1);
        const auto byTime = find([](const Core::ToolResult& r) { return r.timedOut; });
        QCOMPARE(byTime.exitStatus, -1);
        const auto ended = find([](const Core::ToolResult& r) { return r.started && !r.stopped && !r.timedOut; });
        QCOMPARE(ended.exitStatus, 4);
        QCOMPARE(ended.output, QStringLiteral("fed"));

        // A job deleted while its tool runs kills the tool and never calls its handler.
        bool called = false;
        auto* abandoned = Core::StartTool(QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, {},
                                          [&called](const Core::ToolResult&) { called = true; });
        QVERIFY(abandoned->IsRunning() || QTest::qWaitFor([abandoned] { return abandoned->IsRunning(); }, 60000));
        delete abandoned;
        QTest::qWait(50);
        QVERIFY(!called);
    }

    void descriptorReachesOnlyTheToolItIsGivenTo() {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        QCOMPARE(::write(fds[1], "handed over", 11), ssize_t(11));
        ::close(fds[1]);
        const QString path = QStringLiteral("/dev/fd/%1").arg(fds[0]);
        QVERIFY(Core::RunTool(QStringLiteral("/bin/cat"), {path}).exitStatus != 0);
        Core::ToolOptions options;
        options.inheritedFd = fds[0];
        options.standardOutputOnly = true;
        const Core::ToolResult r = Core::RunTool(QStringLiteral("/bin/cat"), {path}, options);
        ::close(fds[0]);
        QCOMPARE(r.exitStatus, 0);
        QCOMPARE(r.output, QStringLiteral("handed over"));
        QCOMPARE(r.errorOutput, QString());
    }

    // A tool that hangs while what it started works on: however it is stopped (by its caller, at
    // its time limit, with its job deleted as a quitting application deletes it, or waited for
    // synchronously past its time), its children go with it.
    void stoppingAToolEndsWhatItStarted_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped") << "stop";
        QTest::newRow("out of time") << "time";
        QTest::newRow("job deleted") << "delete";
        QTest::newRow("waited for, out of time") << "waited";
    }
    void stoppingAToolEndsWhatItStarted() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        // Two workers in the background, then the tool itself; it waits for them.
        const QStringList arguments{QStringLiteral("-c"),
                                    QStringLiteral("sleep 120 & echo $! >> \"$1\"; sleep 120 & echo $! >> \"$1\"; "
                                                   "echo $$ >> \"$1\"; wait"),
                                    QStringLiteral("sh"), pids};
        const auto allWritten = [&pids] { return TestSupport::ReadPids(pids).size() == 3; };
        Core::ToolOptions options;
        // Long enough for the shell to have started both workers on a slow machine.
        if (how == QLatin1String("time") || how == QLatin1String("waited")) options.timeoutMs = 3000;
        if (how == QLatin1String("waited")) {
            QVERIFY(Core::RunTool(QStringLiteral("/bin/sh"), arguments, options).timedOut);
        } else {
            QEventLoop loop;
            std::optional<Core::ToolResult> result;
            Core::ToolJob* job = Core::StartTool(QStringLiteral("/bin/sh"), arguments, options, [&](const Core::ToolResult& r) {
                result = r;
                loop.quit();
            });
            QVERIFY(QTest::qWaitFor(allWritten, 60000));
            if (how == QLatin1String("delete")) {
                delete job;
            } else {
                if (how == QLatin1String("stop")) job->Stop();
                QTimer::singleShot(60000, &loop, &QEventLoop::quit);
                loop.exec();
                delete job;
                QVERIFY(result.has_value());
                QCOMPARE(result->stopped, how == QLatin1String("stop"));
                QCOMPARE(result->timedOut, how == QLatin1String("time"));
            }
        }
        const QList<pid_t> started = TestSupport::ReadPids(pids);
        QCOMPARE(started.size(), 3);
        QVERIFY(TestSupport::AllEnd(started));
    }

    // A tool dies with the process that started it, even one killed outright.
    void toolDiesWithItsParent() {
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        QProcess host;
        host.start(QStringLiteral(CVT_TOOL_HOST),
                   {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\"; exec sleep 120"),
                    QStringLiteral("sh"), pids});
        QVERIFY(host.waitForStarted());
        QVERIFY(QTest::qWaitFor([&pids] { return !TestSupport::ReadPids(pids).isEmpty(); }, 60000));
        const pid_t tool = TestSupport::ReadPids(pids).first();
        host.kill();
        QVERIFY(host.waitForFinished());
        QVERIFY(TestSupport::AllEnd({tool}));
    }

    // A tool that floods its output: with a tail asked for, what is kept is the end of each stream,
    // bounded, after a line that says the beginning was cut; a cut inside a character leaves no
    // broken one behind. Without a flood the output is whole.
    void keptTailOfAFlood_data() {
        QTest::addColumn<bool>("waited");      // RunTool, else StartTool
        QTest::addColumn<bool>("separate");    // standard error kept apart
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("cut");
        const QString flood = QStringLiteral("yes 'r\u00e9sum\u00e9 of the build, line after line' | head -c 20000000; ");
        const QString last = QStringLiteral("echo 'error: the last words'; exit 3");
        QTest::newRow("waited for, together") << true << false << flood + last << true;
        QTest::newRow("started, together") << false << false << flood + last << true;
        QTest::newRow("started, on standard error") << false << true << QStringLiteral("{ %1%2; } >&2").arg(flood, last) << true;
        QTest::newRow("waited for, standard output apart") << true << true << flood + last << true;
        QTest::newRow("a few lines, whole") << false << false << QStringLiteral("echo first; ") + last << false;
    }
    void keptTailOfAFlood() {
        QFETCH(bool, waited);
        QFETCH(bool, separate);
        QFETCH(QString, script);
        QFETCH(bool, cut);
        Core::ToolOptions options;
        options.keptTailBytes = Core::kToolOutputTail;
        options.standardOutputOnly = separate;
        const Core::ToolResult result = RunShell(waited, script, options, 60000);
        QCOMPARE(result.exitStatus, 3);
        QCOMPARE(result.outputCut, cut);
        const QString said = separate && script.endsWith(QLatin1String(">&2")) ? result.errorOutput : result.output;
        if (!cut) {
            QCOMPARE(said, QStringLiteral("first\nerror: the last words\n"));
            return;
        }
        const QString marker = QStringLiteral("\u2026 (earlier output cut)\n");
        QVERIFY2(said.startsWith(marker), qPrintable(said.left(80)));
        QVERIFY(said.endsWith(QStringLiteral("error: the last words\n")));
        QVERIFY2(said.toUtf8().size() <= marker.toUtf8().size() + Core::kToolOutputTail, qPrintable(QString::number(said.size())));
        QVERIFY(said.toUtf8().size() > Core::kToolOutputTail / 2);
        QVERIFY(!said.contains(QChar::ReplacementCharacter));
    }

    // A tool whose output is a small value and that floods it instead: it is stopped once its two
    // streams pass the limit, whatever it started included, and no more than the limit is read.
    void outputPastTheLimitStopsTheTool_data() {
        QTest::addColumn<bool>("waited");    // RunTool, else StartTool
        QTest::addColumn<bool>("separate");  // standard error kept apart
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("tooLarge");
        // Endless: only the limit (or the time limit, which would fail the case) ends it.
        const QString flood = QStringLiteral("printf 'hdr.pay.'; yes AAAAAAAAAAAAAAAA | tr -d '\\n'");
        QTest::newRow("waited for, standard output") << true << true << flood << true;
        QTest::newRow("started, standard output") << false << true << flood << true;
        QTest::newRow("started, standard error") << false << true << QStringLiteral("{ %1; } >&2").arg(flood) << true;
        QTest::newRow("started, together") << false << false << flood << true;
        QTest::newRow("waited for, the two streams together past it")
            << true << true << QStringLiteral("head -c 3000 /dev/zero | tr '\\0' a; head -c 3000 /dev/zero | tr '\\0' b >&2; "
                                              "exec sleep 120")
            << true;
        QTest::newRow("within the limit") << false << true << QStringLiteral("printf 'hdr.pay.sig\\n'; echo warning >&2") << false;
    }
    void outputPastTheLimitStopsTheTool() {
        QFETCH(bool, waited);
        QFETCH(bool, separate);
        QFETCH(QString, script);
        QFETCH(bool, tooLarge);
        constexpr qsizetype kLimit = 4096;
        Core::ToolOptions options;
        options.maxOutputBytes = kLimit;
        options.standardOutputOnly = separate;
        options.timeoutMs = 60000;
        const Core::ToolResult result = RunShell(waited, script, options, 90000);
        QVERIFY(result.started);
        QVERIFY(!result.timedOut);
        QCOMPARE(result.outputTooLarge, tooLarge);
        const qsizetype kept = result.output.toUtf8().size() + result.errorOutput.toUtf8().size();
        QVERIFY2(kept <= kLimit, qPrintable(QString::number(kept)));
        if (!tooLarge) {
            QCOMPARE(result.exitStatus, 0);
            QCOMPARE(result.output, QStringLiteral("hdr.pay.sig\n"));
            QCOMPARE(result.errorOutput, QStringLiteral("warning\n"));
            return;
        }
        QCOMPARE(result.exitStatus, -1);
        QCOMPARE(kept, kLimit);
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

    // The top level counts 0: a container may open inside kMaxJsonDepth others, not inside more.
    void theDepthLimitCountsOpenContainers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        const auto arrays = [](int n) { return QByteArray(n, '[') + QByteArray(n, ']'); };
        const auto objects = [](int n) {
            QByteArray text;
            for (int i = 0; i < n; ++i) text += "{\"a\":";
            return text + "1" + QByteArray(n, '}');
        };
        QTest::newRow("arrays at the limit") << arrays(Core::kMaxJsonDepth + 1) << true;
        QTest::newRow("arrays past it") << arrays(Core::kMaxJsonDepth + 2) << false;
        QTest::newRow("objects at the limit") << objects(Core::kMaxJsonDepth + 1) << true;
        QTest::newRow("objects past it") << objects(Core::kMaxJsonDepth + 2) << false;
        QTest::newRow("a long flat array of objects") << "[" + QByteArray("{\"a\":[1]},").repeated(50000) + "{}]" << true;
    }
    void theDepthLimitCountsOpenContainers() {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QCOMPARE(Core::TryParseJson(text.constBegin(), text.constEnd()).has_value(), read);
    }

    // A reading that is told to stop gives up within a few thousand values: a long page is not read
    // to its end once the application quits.
    void aStoppedReadingGivesUp() {
        static std::atomic<int> asked{0};
        static std::atomic<bool> stop{false};
        const Core::StopCheck stopped = []() noexcept {
            ++asked;
            return stop.load();
        };
        const QByteArray text = "[" + QByteArray("{\"a\":[1,\"b\"]},").repeated(100000) + "{}]";
        asked = 0;
        stop = false;
        QVERIFY(Core::TryParseJson(text.constBegin(), text.constEnd(), Core::kMaxJsonDepth, stopped).has_value());
        const int whole = asked.load();
        QVERIFY2(whole > 2, qPrintable(QString::number(whole)));  // asked now and then all the way
        asked = 0;
        stop = true;
        QVERIFY_THROWS_EXCEPTION(JSONException, Core::ParseJson(text.constBegin(), text.constEnd(), Core::kMaxJsonDepth, stopped));
        QCOMPARE(asked.load(), 1);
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
