/*
 * Drives the settings store against real files: a test prepares prefs.conf, loads it, reads or
 * assigns values, and then looks at the file's bytes, the log and the message boxes. A missing
 * country is derived from what the `defaults` tool prints; CVT_TOOL_DEFAULTS points to a recording
 * script or to a double that can be held or made to flood. The answer arrives through the event
 * loop after Load() has returned, which is why most tests use LoadAndWait(). Loading leaves the
 * file untouched, while an assignment saves it. The store is shared by the whole process, so
 * init() prepares a known state before each test and data row.
 */
#include "LoopStall.h"
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/Paths.h"
#include "objc/Runtime.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"
#include "shell/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {
// Gives the permission bits, or -1 if the path cannot be examined. stat() follows links, so for a
// link this is the mode of the file it leads to.
int FileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString PrefPath() {
    return Core::AppDataDir() + QStringLiteral("/prefs.conf");
}
// The marker keeps a file that cannot be opened apart from an empty one, which would also give an
// empty array.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
// The bytes are on disk when this returns, because the QFile closes in its destructor. QVERIFY
// leaves only this helper when it fails, not the test that called it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
// The script creates this file when it runs, so its presence tells whether the tool was asked, and
// its lines tell how often.
QString FakeDefaultsArgs() {
    return TestSupport::TestRoot() + QStringLiteral("/defaults-args");
}
// What the fake `defaults` prints next.
void SetLanguagesOutput(const QByteArray& output) {
    // Travels through the environment, which a child process receives when it starts, so it has to
    // be set before the load that runs the tool.
    qputenv("CVT_FAKE_DEFAULTS_OUTPUT", output);
}
// Answers every modal message box with its first button until StopAnswering, noting the texts.
QTimer* gAnswerer = nullptr;
void AnswerMessageBoxes(QStringList* texts) {
    gAnswerer = new QTimer;
    // A zero interval fires on each pass of an event loop, including the nested one that
    // QMessageBox::exec() runs while its caller waits, so a box can be answered even then.
    gAnswerer->setInterval(0);
    QObject::connect(gAnswerer, &QTimer::timeout, [texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *texts << box->text() + QLatin1Char('\n') + box->informativeText();
            // The texts are noted first, since the click closes the box.
            box->buttons().first()->click();
        }
    });
    gAnswerer->start();
}
// Has to be called before the list of texts goes out of scope, because the timer's slot writes to
// it.
void StopAnswering() {
    delete gAnswerer;
    gAnswerer = nullptr;
}
// With the newline appended, the text must stand at the end of a log line, whatever precedes it. A
// missing log counts as 0.
int LogCount(const QByteArray& line) {
    return ReadFile(Core::AppDataDir() + QStringLiteral("/log.txt")).count(line + '\n');
}
// Loads, and waits until the preferred languages have been asked for.
void LoadAndWait() {
    Prefs::Load();
    // The wait keeps the event loop running, which the tool's answer needs in order to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 20000);
}
QString DefaultsStandIn() {
    return Core::HelpersDir() + QStringLiteral("/defaults");
}
// While it lives, `defaults` is the tool double in front of the stand-in, whose user prefers
// German, then English; CVT_HOLD_DEFAULTS, CVT_FLOOD_DEFAULTS, ... make it work long or flood.
struct DefaultsDouble {
    // A member initializer runs before the constructor's body, so this holds the old value, not
    // the one set below.
    const QByteArray saved = qgetenv("CVT_TOOL_DEFAULTS");
    DefaultsDouble() {
        qputenv("CVT_TOOL_DEFAULTS", CVT_APPLE_TOOLS_DIR "/defaults");
        qputenv("CVT_DEFAULTS_STANDIN", QFile::encodeName(DefaultsStandIn()));
        qputenv("LANGUAGE", "de_DE:en_US");
    }
    ~DefaultsDouble() {
        // Puts back the recording script and clears the switches, so that a later test does not
        // meet a held or flooding tool.
        qputenv("CVT_TOOL_DEFAULTS", saved);
        for (const char* name : {"LANGUAGE", "CVT_HOLD_DEFAULTS", "CVT_FLOOD_DEFAULTS", "CVT_TOOL_BUSY", "CVT_TOOL_TIMEOUT_DEFAULTS"})
            qunsetenv(name);
    }
};
QString HoldFile() {
    return TestSupport::TestRoot() + QStringLiteral("/defaults-hold");
}
QString BusyFile() {
    return TestSupport::TestRoot() + QStringLiteral("/defaults-busy");
}
// Makes `defaults` (the double) work until the hold file is taken away.
void HoldDefaults() {
    // The hold file has to exist before the tool starts, otherwise the tool would find nothing to
    // wait for.
    WriteFile(HoldFile(), "");
    // A leftover from an earlier run would look like a tool already at work; removed here, its
    // return means that this run has begun.
    QFile::remove(BusyFile());
    qputenv("CVT_HOLD_DEFAULTS", QFile::encodeName(HoldFile()));
    qputenv("CVT_TOOL_BUSY", QFile::encodeName(BusyFile()));
}

}  // namespace

class TestPrefs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A recording double of `defaults`: notes its arguments, prints the scripted output.
        const QString script = TestSupport::TestRoot() + QStringLiteral("/fake-defaults");
        // The arguments are appended, one line per call, so a comparison with exactly one line
        // also proves that the tool was asked just once.
        WriteFile(script,
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$*\" >> \"$CVT_FAKE_DEFAULTS_ARGS\"\n"
                  "printf '%s' \"$CVT_FAKE_DEFAULTS_OUTPUT\"\n"
                  "exit 0\n");
        // A newly written file is not executable, and without this the tool could not be started.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("CVT_TOOL_DEFAULTS", QFile::encodeName(script));
        qputenv("CVT_FAKE_DEFAULTS_ARGS", QFile::encodeName(FakeDefaultsArgs()));
    }

    void init() {
        // A test may end while the tool is still working. Its late answer would otherwise land in
        // the settings of the next test.
        QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 20000);
        // The answer is remembered for the whole run, so without this the next load would reuse it
        // and ignore the output set below.
        Prefs::Testing::ForgetPreferredLanguages();
        QFile::remove(PrefPath());
        QFile::remove(FakeDefaultsArgs());
        // The usual answer: the first language has the region US, which many tests below expect as
        // the country.
        SetLanguagesOutput("(\n    \"en-US\",\n    \"de-DE\"\n)\n");
        // Tests count log lines from 1 in each data row, which works only if the log starts anew
        // here.
        Logging::Init();
    }

    // Must run first: nothing is loaded yet.
    void useBeforeLoadFails() {
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Prefs::Value(QStringLiteral("csr_name")));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Prefs::SetValue(QStringLiteral("csr_name"), "x"));
        // Saving with nothing loaded is not an error, unlike reading or assigning, but it must not
        // create a file of empty settings either.
        Prefs::Save();
        QVERIFY(!QFileInfo::exists(PrefPath()));
    }

    void firstStartFillsDefaultsAndWritesOnlyOnAssignment() {
        // The trace records Objective-C messages during the load; it shows that the default name
        // was really asked from NSProcessInfo and is not just equal to it by chance.
        objc::testing::ClearTrace();
        objc::testing::SetTracing(true);
        LoadAndWait();
        objc::testing::SetTracing(false);
        const auto trace = objc::testing::Trace();
        QVERIFY(std::find(trace.begin(), trace.end(), "-[NSProcessInfo fullUserName]") != trace.end());
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), SystemInfo::FullUserName());
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("US"));
        QCOMPARE(ReadFile(FakeDefaultsArgs()), QByteArray("read .GlobalPreferences AppleLanguages\n"));
        // The defaults are in force but exist in memory only.
        QVERIFY(!QFileInfo::exists(PrefPath()));

        Prefs::SetValue(QStringLiteral("csr_email"), "dev@example.com");
        const ordered_json stored = ordered_json::parse(ReadFile(PrefPath()).toStdString());
        // Name, country and the new address: the first save takes the defaults along.
        QCOMPARE(stored.size(), std::size_t(3));
        QCOMPARE(stored["csr_country"], "US");
        QCOMPARE(stored["csr_email"], "dev@example.com");
        // Readable and writable by the owner alone.
        QCOMPARE(FileMode(PrefPath()), 0600);
        // Hidden files are listed too, so a temporary file left over from the save would raise the
        // count.
        QCOMPARE(QDir(Core::AppDataDir()).entryList(QDir::Files | QDir::Hidden).filter("prefs").size(), 1);
    }

    // The country is the first two-letter region in the list of languages, in capitals. For "en,
    // fr-CA", en has no region and the next entry gives CA. In zh-Hans-CN the four-letter script
    // is passed over and CN is taken; the digits of es-419 do not count, so es-MX gives MX.
    void countryFromPreferredLanguages_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("country");
        QTest::newRow("en-US, de-DE") << QByteArray("(\n    \"en-US\",\n    \"de-DE\"\n)\n") << "US";
        QTest::newRow("en, fr-CA") << QByteArray("(\n    en,\n    \"fr-CA\"\n)\n") << "CA";
        QTest::newRow("script before region") << QByteArray("(\n    \"zh-Hans-CN\"\n)\n") << "CN";
        QTest::newRow("script without region, then region") << QByteArray("(\n    \"zh-Hant\",\n    \"pt-BR\"\n)\n") << "BR";
        QTest::newRow("numeric region skipped") << QByteArray("(\n    \"es-419\",\n    \"es-MX\"\n)\n") << "MX";
        QTest::newRow("lower case") << QByteArray("(\n    \"en-gb\"\n)\n") << "GB";
        QTest::newRow("only en") << QByteArray("(\n    en\n)\n") << "";
        // The tool's message comes in place of a list; no word in it may be mistaken for a
        // language.
        QTest::newRow("missing key")
            << QByteArray("\nThe domain/default pair of (kCFPreferencesAnyApplication, AppleLanguages) does not exist\n") << "";
        QTest::newRow("no output") << QByteArray() << "";
    }
    void countryFromPreferredLanguages() {
        QFETCH(QByteArray, output);
        QFETCH(QString, country);
        SetLanguagesOutput(output);
        LoadAndWait();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), country);
        // Without a region the value is an empty text, not a JSON null.
        QCOMPARE(Prefs::Value(QStringLiteral("csr_country")), ordered_json(country.toStdString()));
    }

    void storedKeysSurviveLoad() {
        // Both keys are present but empty, and they are treated differently: an empty name is
        // accepted as it stands, an empty country is filled in from the languages.
        WriteFile(PrefPath(), "{\"csr_name\":\"\",\"csr_country\":\"\"}");
        LoadAndWait();
        QCOMPARE(Prefs::Value(QStringLiteral("csr_name")), ordered_json(""));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("US"));

        WriteFile(PrefPath(), "{\"csr_country\":\"FR\"}");
        QFile::remove(FakeDefaultsArgs());
        LoadAndWait();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("FR"));
        QVERIFY(!QFileInfo::exists(FakeDefaultsArgs()));  // the tool is not asked then
    }

    void roundTripKeepsUnknownKeysAndOrder() {
        // Name and country are given, so the load adds no defaults and the saved bytes can be
        // compared exactly. The other keys hold nested values, a null and non-ASCII text, which
        // all have to survive.
        const QByteArray before = "{\"zeta\":{\"b\":[1,2.5,true,null],\"a\":\"é\"},\"csr_name\":\"N\",\"csr_country\":\"FR\",\"xojo_version\":1}";
        WriteFile(PrefPath(), before);
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("v_splitter"), 0.5);
        // chopped(1) takes off the closing brace: a new key goes behind the existing ones, and the
        // rest stays byte for byte.
        QCOMPARE(ReadFile(PrefPath()), before.chopped(1) + ",\"v_splitter\":0.5}");
        // Assigning an existing key replaces it in place.
        Prefs::SetValue(QStringLiteral("xojo_version"), 0);
        // The key keeps its place before v_splitter; removing and adding it again would have moved
        // it to the end.
        QVERIFY(ReadFile(PrefPath()).contains("\"csr_country\":\"FR\",\"xojo_version\":0,\"v_splitter\":0.5}"));
        LoadAndWait();
        QCOMPARE(Prefs::Value(QStringLiteral("zeta"))["a"], "é");
        QCOMPARE(Prefs::DoubleValue(QStringLiteral("v_splitter")), 0.5);
    }

    // Doubles are rounded to fifteen places after the point, then trailing zeros are dropped down
    // to one digit: 2/3 becomes 0.666666666666667, 1.0 stays 1.0. Places are counted from the
    // point, not from the first significant digit, so 1e-20 ends as 0.0.
    void numbersAreWrittenCompactly_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("half") << 0.5 << QByteArray("0.5");
        QTest::newRow("whole double keeps its point") << 1.0 << QByteArray("1.0");
        QTest::newRow("hundred") << 100.0 << QByteArray("100.0");
        QTest::newRow("negative") << -0.25 << QByteArray("-0.25");
        QTest::newRow("rounded to fifteen places") << 0.1234567890123456789 << QByteArray("0.123456789012346");
        QTest::newRow("two thirds") << 2.0 / 3.0 << QByteArray("0.666666666666667");
        QTest::newRow("tiny") << 1e-20 << QByteArray("0.0");
    }
    void numbersAreWrittenCompactly() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        WriteFile(PrefPath(), "{\"csr_name\":\"N\",\"csr_country\":\"FR\"}");
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("left_splitter"), value);
        QCOMPARE(ReadFile(PrefPath()), "{\"csr_name\":\"N\",\"csr_country\":\"FR\",\"left_splitter\":" + text + "}");
    }

    void integersBooleansAndTextAreWrittenPlainly() {
        WriteFile(PrefPath(), "{\"csr_name\":\"N\",\"csr_country\":\"FR\"}");
        LoadAndWait();
        // An int is written as 1, without the ".0" that a double of the same size would get, so
        // the type survives the round trip.
        Prefs::SetValue(QStringLiteral("xojo_version"), 1);
        Prefs::SetValue(QStringLiteral("auto_detect_xojo"), true);
        Prefs::SetValue(QStringLiteral("updatechannel"), "beta \"q\"");
        QCOMPARE(ReadFile(PrefPath()),
                 QByteArray("{\"csr_name\":\"N\",\"csr_country\":\"FR\",\"xojo_version\":1,\"auto_detect_xojo\":true,\"updatechannel\":\"beta \\\"q\\\"\"}"));
    }

    // Each row gives a stored JSON value and what the four typed readers make of it. They never
    // fail: a missing key or text that is no number yields an empty text, 0 or false.
    void conversions_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("integer");
        QTest::addColumn<double>("real");
        QTest::addColumn<bool>("boolean");
        QTest::newRow("missing") << QByteArray() << "" << 0LL << 0.0 << false;
        QTest::newRow("empty text") << QByteArray("\"\"") << "" << 0LL << 0.0 << false;
        QTest::newRow("text") << QByteArray("\"beta\"") << "beta" << 0LL << 0.0 << false;
        // Text can become a number but not a true: "12" reads as 12 and still as false.
        QTest::newRow("numeric text") << QByteArray("\"12\"") << "12" << 12LL << 12.0 << false;
        QTest::newRow("integer") << QByteArray("1") << "1" << 1LL << 1.0 << true;
        QTest::newRow("zero") << QByteArray("0") << "0" << 0LL << 0.0 << false;
        // The integer is cut to 0, while the boolean looks at the stored value itself, which is
        // not zero.
        QTest::newRow("double") << QByteArray("0.75") << "0.75" << 0LL << 0.75 << true;
        // As text a boolean is capitalised, unlike its spelling in JSON.
        QTest::newRow("true") << QByteArray("true") << "True" << 1LL << 1.0 << true;
        QTest::newRow("false") << QByteArray("false") << "False" << 0LL << 0.0 << false;
        // Beyond the range of an integer the value keeps its sign and stays non-zero.
        QTest::newRow("huge") << QByteArray("1e300") << "1e+300" << std::numeric_limits<qlonglong>::max() << 1e300 << true;
        QTest::newRow("huge negative") << QByteArray("-1e300") << "-1e+300" << std::numeric_limits<qlonglong>::min() << -1e300 << true;
        // This is one less than 2^64, beyond the signed range: the integer stops at its maximum,
        // while the text keeps all its digits.
        QTest::newRow("huge unsigned") << QByteArray("18446744073709551615") << "18446744073709551615"
                                       << std::numeric_limits<qlonglong>::max() << 18446744073709551615.0 << true;
    }
    void conversions() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QFETCH(qlonglong, integer);
        QFETCH(double, real);
        QFETCH(bool, boolean);
        // An empty column stands for a key that is not in the file.
        WriteFile(PrefPath(), stored.isEmpty() ? QByteArray("{}") : "{\"k\":" + stored + "}");
        LoadAndWait();
        const QString k = QStringLiteral("k");
        if (stored.isEmpty()) QCOMPARE(Prefs::Value(k), ordered_json(""));
        QCOMPARE(Prefs::TextValue(k), text);
        QCOMPARE(Prefs::IntegerValue(k), integer);
        QCOMPARE(Prefs::DoubleValue(k), real);
        QCOMPARE(Prefs::BooleanValue(k), boolean);
    }

    // Broken syntax is one way to be unreadable. Valid JSON whose top level is not an object, too
    // much nesting, too much data and something other than a regular file are treated the same
    // way.
    void unreadableFileIsLoggedAndKeptOnceOnNextAssignment_data() {
        QTest::addColumn<QByteArray>("content");  // "FIFO": a named pipe instead of a file
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("broken JSON") << QByteArray("{\"csr_name\":");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("text") << QByteArray("\"prefs\"");
        QTest::newRow("nested too deep") << "{\"a\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        // The JSON around the text adds eight bytes, so the file is just over the cap although its
        // content is well formed.
        QTest::newRow("too large") << "{\"a\":\"" + QByteArray(Core::kSmallFileCap, 'x') + "\"}";
        // Opening a pipe for reading normally blocks until a writer appears, so a load that did so
        // would hang here.
        QTest::newRow("FIFO") << QByteArray("FIFO");
    }
    void unreadableFileIsLoggedAndKeptOnceOnNextAssignment() {
        QFETCH(QByteArray, content);
        const QByteArray line = "An error occurred while trying to read the prefs file.";
        const QString bad = PrefPath() + QStringLiteral(".bad");
        QFile::remove(bad);
        const bool fifo = content == "FIFO";
        if (fifo) QCOMPARE(::mkfifo(QFile::encodeName(PrefPath()).constData(), 0600), 0);
        else WriteFile(PrefPath(), content);
        LoadAndWait();
        QCOMPARE(LogCount(line), 1);
        // The pipe is left out, because reading it here would block the test itself.
        if (!fifo) QCOMPARE(ReadFile(PrefPath()), content);  // loading never writes
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("US"));
        // Loading twice logs twice but still moves nothing; the old file is set aside at the first
        // assignment.
        LoadAndWait();
        QCOMPARE(LogCount(line), 2);
        QVERIFY(!QFileInfo::exists(bad));

        Prefs::SetValue(QStringLiteral("current_team_id"), "ABCDE12345");
        const ordered_json stored = ordered_json::parse(ReadFile(PrefPath()).toStdString());
        QCOMPARE(stored["current_team_id"], "ABCDE12345");
        QCOMPARE(stored["csr_country"], "US");
        QVERIFY(stored.contains("csr_name"));
        // What could not be read is kept once, not overwritten by the next assignment.
        if (fifo) QVERIFY(QFileInfo(bad).exists() && !QFileInfo(bad).isFile());
        else QCOMPARE(ReadFile(bad), content);
        // By now prefs.conf is a good file written by the store, so this save has nothing to set
        // aside and the kept copy must stay unchanged.
        Prefs::SetValue(QStringLiteral("csr_email"), "a@b.c");
        if (!fifo) QCOMPARE(ReadFile(bad), content);
        QCOMPARE(FileMode(PrefPath()), 0600);
        QFile::remove(bad);
    }

    void textThatIsNotUtf8IsReadWithReplacementCharacters() {
        // The byte E9 is an accented e in Latin-1, but followed by a quote it is not valid UTF-8.
        const QByteArray content = "{\"csr_name\":\"Ren\xe9\",\"csr_email\":\"a@b.c\",\"xojo_version\":1}";
        const QString bad = PrefPath() + QStringLiteral(".bad");
        QFile::remove(bad);
        WriteFile(PrefPath(), content);
        LoadAndWait();
        // Such a file counts as readable: no error is logged, and its other keys are used.
        QCOMPARE(LogCount("An error occurred while trying to read the prefs file."), 0);
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Ren\uFFFD"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("a@b.c"));
        QCOMPARE(Prefs::IntegerValue(QStringLiteral("xojo_version")), 1LL);
        // The original bytes are not lost with the first assignment.
        Prefs::SetValue(QStringLiteral("v_splitter"), 0.5);
        // A copy is kept nevertheless, because the save writes the replacement character and the
        // original byte would be gone for good.
        QCOMPARE(ReadFile(bad), content);
        QCOMPARE(ReadFile(PrefPath()), QStringLiteral("{\"csr_name\":\"Ren\uFFFD\",\"csr_email\":\"a@b.c\",\"xojo_version\":1,\"csr_country\":\"US\",\"v_splitter\":0.5}").toUtf8());
        QFile::remove(bad);
    }

    // Nothing can be renamed over a folder, not even by root: the write really fails. The value is in
    // force for the run (a reload too keeps it), each failure is logged, and the user is told once,
    // with the file and the system's reason.
    void failedWriteKeepsTheValueAndIsToldOnce() {
        // The user is told once per run, so a notice from an earlier test would keep this one
        // silent.
        Prefs::Testing::ResetNotice();
        LoadAndWait();
        // Made after the load, so the load saw no file and the obstacle meets just the saves.
        QVERIFY(QDir().mkdir(PrefPath()));
        QStringList told;
        AnswerMessageBoxes(&told);
        Prefs::SetValue(QStringLiteral("csr_email"), "a@b.c");
        Prefs::SetValue(QStringLiteral("v_splitter"), 0.25);
        QTRY_COMPARE(told.size(), 1);
        // Gives a second box the chance to appear, so that the count of 1 below means something.
        QCoreApplication::processEvents();
        StopAnswering();
        QCOMPARE(told.size(), 1);
        // The reason is taken from strerror, so the comparison holds in whatever language the
        // system words it.
        const QString why = QStringLiteral("The preferences file %1 cannot be written: %2")
                                .arg(PrefPath(), QString::fromLocal8Bit(std::strerror(EISDIR)));
        QVERIFY2(told.first().startsWith(QStringLiteral("Corvinet cannot save its settings.\n")), qPrintable(told.first()));
        QVERIFY2(told.first().contains(why), qPrintable(told.first()));
        // Two assignments failed, so there are two log lines against a single message box.
        QCOMPARE(LogCount(why.toUtf8()), 2);
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("a@b.c"));

        QVERIFY(QDir().rmdir(PrefPath()));
        // The file does not exist now, so the values below can come only from the assignments that
        // were never saved.
        LoadAndWait();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("a@b.c"));
        QCOMPARE(Prefs::DoubleValue(QStringLiteral("v_splitter")), 0.25);
        // Even with unsaved values waiting, a load does not write.
        QVERIFY(!QFileInfo::exists(PrefPath()));
        // The next write that gets through takes them along.
        Prefs::SetValue(QStringLiteral("xojo_version"), 1);
        const ordered_json stored = ordered_json::parse(ReadFile(PrefPath()).toStdString());
        QCOMPARE(stored["csr_email"], "a@b.c");
        QCOMPARE(stored["v_splitter"], 0.25);
        QCOMPARE(stored["xojo_version"], 1);
        QCOMPARE(QDir(Core::AppDataDir()).entryList(QDir::Files | QDir::Hidden).filter("prefs").size(), 1);
    }

    // Every unreadable file is kept under a name not yet taken; earlier copies and whatever else
    // holds a name stay as they are.
    void unreadableFileIsKeptUnderAFreeName() {
        const QString bad = PrefPath() + QStringLiteral(".bad");
        WriteFile(bad, "first");
        // With .bad held by a file and .bad.1 by a folder, the next free name is .bad.2, and the
        // second broken file below gets .bad.3.
        QVERIFY(QDir().mkdir(bad + QStringLiteral(".1")));
        WriteFile(PrefPath(), "{\"second\":");
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "a@b.c");
        QCOMPARE(ReadFile(bad), QByteArray("first"));
        QVERIFY(QFileInfo(bad + QStringLiteral(".1")).isDir());
        QCOMPARE(ReadFile(bad + QStringLiteral(".2")), QByteArray("{\"second\":"));
        QVERIFY(ReadFile(PrefPath()).contains("a@b.c"));
        // A second unreadable file does not take the place of the first.
        WriteFile(PrefPath(), "third");
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "d@e.f");
        QCOMPARE(ReadFile(bad + QStringLiteral(".2")), QByteArray("{\"second\":"));
        QCOMPARE(ReadFile(bad + QStringLiteral(".3")), QByteArray("third"));
        QVERIFY(ReadFile(PrefPath()).contains("d@e.f"));
        // init() removes prefs.conf alone, so the copies have to be cleared here or later tests
        // would find the names taken.
        for (const QString& kept : {bad, bad + QStringLiteral(".2"), bad + QStringLiteral(".3")}) QFile::remove(kept);
        QVERIFY(QDir().rmdir(bad + QStringLiteral(".1")));
    }

    // When no name is free the file stays where it is, unwritten; the user hears why, once.
    void unreadableFileThatCannotBeKeptIsNotWrittenOver() {
        const QString bad = PrefPath() + QStringLiteral(".bad");
        QStringList taken{bad};
        // Together with the plain .bad this makes 100 names, the last one being .bad.99.
        for (int n = 1; n < 100; ++n) taken << bad + QStringLiteral(".%1").arg(n);
        for (const QString& name : taken) WriteFile(name, "taken");
        WriteFile(PrefPath(), "broken");
        Prefs::Testing::ResetNotice();
        QStringList told;
        AnswerMessageBoxes(&told);
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "a@b.c");
        // A second attempt fails in the same way and must not open a second box.
        Prefs::SetValue(QStringLiteral("csr_name"), "N");
        QTRY_COMPARE(told.size(), 1);
        QCoreApplication::processEvents();
        StopAnswering();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(PrefPath()), qPrintable(told.first()));
        QCOMPARE(ReadFile(PrefPath()), QByteArray("broken"));
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("a@b.c"));
        for (const QString& name : taken) QCOMPARE(ReadFile(name), QByteArray("taken"));

        // With a name free again, the file is kept and the settings written.
        QFile::remove(taken.last());
        Prefs::SetValue(QStringLiteral("csr_country"), "FR");
        QCOMPARE(ReadFile(taken.last()), QByteArray("broken"));
        QVERIFY(ReadFile(PrefPath()).contains("\"csr_email\":\"a@b.c\""));
        for (const QString& name : taken) QFile::remove(name);
    }

    void unavailableFolderKeepsValuesInMemoryAndIsToldOnce() {
        Prefs::Testing::ResetNotice();
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString blocker = TestSupport::TestRoot() + QStringLiteral("/not-a-folder");
        WriteFile(blocker, "x");
        // The data folder would have to be created below a regular file, which cannot succeed for
        // any user.
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
        QStringList told;
        AnswerMessageBoxes(&told);
        // With no folder there is no path at all: the result is empty, and the assignments below
        // must cope with that.
        QCOMPARE(Prefs::PrefFile(), QString());
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "a@b.c");
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("a@b.c"));
        QTRY_COMPARE(told.size(), 1);
        QCoreApplication::processEvents();
        qputenv("XDG_DATA_HOME", saved);
        StopAnswering();
        // PrefPath() follows the environment, which is restored by now, so this checks that the
        // values were not written to the usual folder instead.
        QVERIFY(!QFileInfo::exists(PrefPath()));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(blocker + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier)), qPrintable(told.first()));
    }

    void linkedFolderOfTheUserIsUsed() {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString support = TestSupport::TestRoot() + QStringLiteral("/linked-support");
        const QString elsewhere = TestSupport::TestRoot() + QStringLiteral("/settings-elsewhere");
        QVERIFY(QDir().mkpath(support) && QDir().mkpath(elsewhere));
        // Here the application's whole data folder is a link, while the tests further down make a
        // link of the file alone.
        QVERIFY(QFile::link(elsewhere, support + QLatin1Char('/') + QLatin1String(Core::kBundleIdentifier)));
        qputenv("XDG_DATA_HOME", QFile::encodeName(support));
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "kept@example.com");
        LoadAndWait();
        // Read while the other folder is in force, but compared after the environment is restored,
        // so that a mismatch does not leave later tests in the wrong folder.
        const QString value = Prefs::TextValue(QStringLiteral("csr_email"));
        qputenv("XDG_DATA_HOME", saved);
        QCOMPARE(value, QStringLiteral("kept@example.com"));
        QVERIFY(ReadFile(elsewhere + QStringLiteral("/prefs.conf")).contains("kept@example.com"));
    }

    // prefs.conf kept in a dotfiles folder by a link: every save goes through the link to the file it
    // names, written anew in that file's folder; the link stays a link, and nothing is left behind.
    void prefsFileThatIsALinkIsWrittenThroughIt_data() {
        QTest::addColumn<QString>("form");  // how prefs.conf names the linked file
        QTest::addColumn<bool>("exists");   // the linked file exists before the first save
        QTest::newRow("absolute link") << "absolute" << true;
        QTest::newRow("relative link") << "relative" << true;
        QTest::newRow("link to a link") << "chain" << true;
        QTest::newRow("linked file not made yet") << "absolute" << false;
    }

    void prefsFileThatIsALinkIsWrittenThroughIt() {
        QFETCH(QString, form);
        QFETCH(bool, exists);
        const QString dotfiles = TestSupport::TestRoot() + QStringLiteral("/dotfiles");
        const QString folder = dotfiles + QStringLiteral("/corvinet");
        const QString target = folder + QStringLiteral("/prefs.conf");
        // The data rows share this folder, so each starts by clearing what the one before left.
        QDir(dotfiles).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        if (exists) WriteFile(target, "{\"csr_name\":\"Dot Files\",\"csr_country\":\"NL\"}");
        QString link = target;
        if (form == QLatin1String("relative")) {
            // A relative link is resolved from the folder that holds it, hence the path is taken
            // from the data folder and not from the current directory.
            link = QDir(Core::AppDataDir()).relativeFilePath(target);
        } else if (form == QLatin1String("chain")) {
            link = dotfiles + QStringLiteral("/current");
            // Two steps: prefs.conf leads to "current", which leads to corvinet/prefs.conf, itself
            // relative to the dotfiles folder. The save must follow both and replace neither.
            QCOMPARE(::symlink("corvinet/prefs.conf", QFile::encodeName(link).constData()), 0);
        }
        QCOMPARE(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(PrefPath()).constData()), 0);
        struct stat st {};
        // Stays 0 when the linked file has not been made yet.
        const ino_t before = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? st.st_ino : 0;

        LoadAndWait();
        if (exists) QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), QStringLiteral("Dot Files"));
        Prefs::SetValue(QStringLiteral("csr_email"), "dot@example.com");
        // Written anew, whole, in the linked file's own folder.
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // A different inode means that a new file took the name in one step. A file rewritten in
        // place would keep its number and could be found half written.
        QVERIFY(st.st_ino != before);
        // Saves once more, now that the linked file has been replaced, to show that the link still
        // leads to it.
        Prefs::SetValue(QStringLiteral("v_splitter"), 0.5);

        QVERIFY(QFileInfo(PrefPath()).isSymLink());
        // Canonical paths are compared, because the test folder may itself lie behind a link.
        QCOMPARE(QFile::encodeName(QFileInfo(PrefPath()).canonicalFilePath()), QFile::encodeName(QFileInfo(target).canonicalFilePath()));
        const ordered_json stored = ordered_json::parse(ReadFile(target).toStdString());
        QCOMPARE(stored["csr_email"], "dot@example.com");
        QCOMPARE(stored["v_splitter"], 0.5);
        if (exists) QCOMPARE(stored["csr_country"], "NL");
        // Lists hidden files as well, so a temporary file left beside the target would show.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"prefs.conf"}));
        // QDir::System is included because Qt lists a link that leads nowhere only with it.
        QCOMPARE(QDir(Core::AppDataDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System).filter("prefs"),
                 QStringList({"prefs.conf"}));
        LoadAndWait();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("dot@example.com"));
        // Removes the link, not the file it names.
        QFile::remove(PrefPath());
    }

    // A prefs.conf link that ends nowhere a file can be written: in a loop, or at a folder. The save
    // fails with the system's reason, and nothing is renamed or replaced: the links stay, and the
    // linked folder (a dotfiles folder, say) keeps its name and its files.
    void prefsLinkThatEndsAtNoFileIsLeftAlone_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("why");
        // prefs.conf names prefs-current.conf, which names prefs.conf again, so following the
        // links never ends and the system gives up with ELOOP.
        QTest::newRow("a link loop") << "loop" << QString::fromLocal8Bit(std::strerror(ELOOP));
        QTest::newRow("a link to a folder") << "folder" << QStringLiteral("which is a folder");
    }

    void prefsLinkThatEndsAtNoFileIsLeftAlone() {
        QFETCH(QString, form);
        QFETCH(QString, why);
        const QString dotfiles = TestSupport::TestRoot() + QStringLiteral("/dotfiles");
        const QString folder = dotfiles + QStringLiteral("/corvinet");
        QDir(dotfiles).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        WriteFile(folder + QStringLiteral("/README.md"), "# Settings of the tools I use\n");
        const QString other = dotfiles + QStringLiteral("/prefs-current.conf");
        const QByteArray linkTarget = QFile::encodeName(form == QLatin1String("loop") ? other : folder);
        QCOMPARE(::symlink(linkTarget.constData(), QFile::encodeName(PrefPath()).constData()), 0);
        if (form == QLatin1String("loop"))
            QCOMPARE(::symlink(QFile::encodeName(PrefPath()).constData(), QFile::encodeName(other).constData()), 0);
        // Runs on an early return as well, so a failed check does not hand the loop to the next
        // row.
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(PrefPath());
            QDir(dotfiles).removeRecursively();
        });

        Prefs::Testing::ResetNotice();
        QStringList told;
        AnswerMessageBoxes(&told);
        LoadAndWait();
        Prefs::SetValue(QStringLiteral("csr_email"), "dot@example.com");
        QTRY_COMPARE(told.size(), 1);
        StopAnswering();
        QVERIFY2(told.first().contains(why), qPrintable(told.first()));

        // Reads the link itself without following it, so this works for the loop too.
        QCOMPARE(QFile::symLinkTarget(PrefPath()), QFile::decodeName(linkTarget));
        QCOMPARE(QDir(dotfiles).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 form == QLatin1String("loop") ? QStringList({"corvinet", "prefs-current.conf"}) : QStringList({"corvinet"}));
        // The folder still has its file and nothing besides: it was neither moved aside like an
        // unreadable file nor used for a temporary one.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"README.md"}));
        // In force for the run all the same.
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("dot@example.com"));
    }

    void standInDefaultsGivesTheRegionOfTheLocale() {
        const QString standIn = Core::HelpersDir() + QStringLiteral("/defaults");
        if (!QFileInfo(standIn).isExecutable()) QSKIP("the defaults stand-in is not built");
        const QByteArray saved = qgetenv("CVT_TOOL_DEFAULTS");
        qunsetenv("CVT_TOOL_DEFAULTS");
        // Language, script and region: as in the scripted lists, the script is passed over and TW
        // remains.
        qputenv("LANGUAGE", "zh_Hans_TW:en_US");
        LoadAndWait();
        qputenv("CVT_TOOL_DEFAULTS", saved);
        qunsetenv("LANGUAGE");
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("TW"));
    }

    // The window's loop runs on while `defaults` works; the region comes once it has answered, and
    // a later load takes it without asking again.
    void loopRunsWhileDefaultsWorks() {
        if (!QFileInfo(DefaultsStandIn()).isExecutable()) QSKIP("the defaults stand-in is not built");
        const DefaultsDouble tool;
        HoldDefaults();
        // Long enough that the held tool is not stopped before the test lets it go.
        qputenv("CVT_TOOL_TIMEOUT_DEFAULTS", "20000");
        const TestSupport::LoopStall stall;
        Prefs::Load();
        // The name does not depend on the tool, so it is there as soon as Load() returns.
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_name")), SystemInfo::FullUserName());
        // Waits until the tool is really running; before that, the empty country on the next line
        // would prove little.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(BusyFile()), 20000);
        QVERIFY(Prefs::TextValue(QStringLiteral("csr_country")).isEmpty());
        QFile::remove(HoldFile());
        QTRY_COMPARE_WITH_TIMEOUT(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("DE"), 20000);
        // The tool may be held for a long time, but the loop must not stand still with it; five
        // seconds leaves room for a slow machine.
        QVERIFY2(stall.LongestMs() < 5000, qPrintable(QString::number(stall.LongestMs())));
        // The country that arrived late is a default like the others and does not cause a save.
        QVERIFY(!QFileInfo::exists(PrefPath()));

        // If the tool were asked again, the country would become CA. It stays DE, and nothing is
        // being asked right after the load.
        qputenv("LANGUAGE", "fr_CA");
        Prefs::Load();
        QVERIFY(!Prefs::Testing::AskingPreferredLanguages());
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), QStringLiteral("DE"));
    }

    // A value assigned while `defaults` works is the user's: the tool's answer does not replace it.
    void assignmentWhileDefaultsWorksStays_data() {
        QTest::addColumn<QString>("assigned");
        QTest::newRow("a code") << "FR";
        // An empty country found in the file is filled in, but one emptied by an assignment is a
        // decision and has to stay empty.
        QTest::newRow("emptied") << "";
    }
    void assignmentWhileDefaultsWorksStays() {
        QFETCH(QString, assigned);
        if (!QFileInfo(DefaultsStandIn()).isExecutable()) QSKIP("the defaults stand-in is not built");
        const DefaultsDouble tool;
        HoldDefaults();
        // Not LoadAndWait(): the assignment has to come while the answer is still outstanding, and
        // the hold file makes sure of that.
        Prefs::Load();
        Prefs::SetValue(QStringLiteral("csr_country"), assigned.toStdString());
        QFile::remove(HoldFile());
        QTRY_VERIFY_WITH_TIMEOUT(!Prefs::Testing::AskingPreferredLanguages(), 20000);
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_country")), assigned);
        // The file is checked as well, since the late answer must not have changed it behind the
        // value in memory.
        QCOMPARE(ordered_json::parse(ReadFile(PrefPath()).toStdString())["csr_country"], assigned.toStdString());
    }

    // A `defaults` that floods its output or hangs gives no region and costs nothing else: it is
    // stopped, the log says why, and the settings read and the file stay as they are.
    void badDefaultsLosesNothing_data() {
        // An empty column selects the row where the tool hangs.
        QTest::addColumn<QByteArray>("flood");
        QTest::addColumn<QByteArray>("logLine");
        QTest::newRow("floods its output")
            << QByteArray("8") << QByteArray("The preferred languages were not read: defaults wrote more than 4194304 bytes.");
        QTest::newRow("hangs") << QByteArray() << QByteArray("defaults did not finish within 1 second and was stopped.");
    }
    void badDefaultsLosesNothing() {
        QFETCH(QByteArray, flood);
        QFETCH(QByteArray, logLine);
        if (!QFileInfo(DefaultsStandIn()).isExecutable()) QSKIP("the defaults stand-in is not built");
        const DefaultsDouble tool;
        if (flood.isEmpty()) {
            HoldDefaults();
            // One second, which is the time named in the expected log line.
            qputenv("CVT_TOOL_TIMEOUT_DEFAULTS", "1000");
        } else {
            qputenv("CVT_FLOOD_DEFAULTS", flood);
        }
        // The country is stored empty, so the load has a reason to ask the tool.
        const QByteArray stored = "{\"csr_email\":\"keep@example.com\",\"csr_country\":\"\"}";
        WriteFile(PrefPath(), stored);
        const TestSupport::LoopStall stall;
        Prefs::Load();
        QCOMPARE(Prefs::TextValue(QStringLiteral("csr_email")), QStringLiteral("keep@example.com"));
        // Waits for the log line, not for the end of the question, so that the next check can show
        // that both come together.
        QTRY_COMPARE_WITH_TIMEOUT(LogCount(logLine), 1, 20000);
        QVERIFY(!Prefs::Testing::AskingPreferredLanguages());
        QVERIFY2(stall.LongestMs() < 5000, qPrintable(QString::number(stall.LongestMs())));
        // A failed question leaves the empty text as it was, with no guess in its place.
        QCOMPARE(Prefs::Value(QStringLiteral("csr_country")), ordered_json(""));
        QCOMPARE(ReadFile(PrefPath()), stored);

        Prefs::SetValue(QStringLiteral("csr_name"), "N");
        // The next assignment saves as usual: the stored keys keep their order, and the name is
        // added at the end.
        QCOMPARE(ReadFile(PrefPath()), QByteArray("{\"csr_email\":\"keep@example.com\",\"csr_country\":\"\",\"csr_name\":\"N\"}"));
        QCOMPARE(QDir(Core::AppDataDir()).entryList(QDir::Files).filter("prefs"), QStringList{"prefs.conf"});
        // In the flooding row there is no such file, and remove() then just returns false.
        QFile::remove(HoldFile());
    }
};

CVT_TEST_MAIN(TestPrefs)
#include "tst_prefs.moc"
