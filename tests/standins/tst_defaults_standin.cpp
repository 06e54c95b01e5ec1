/*
 * Runs the program that Core::ToolPath finds for "defaults" as a child process and judges it by
 * its output and exit status. Data rows hand Run an argument list and an environment; one test
 * expects the languages as a parenthesised list, the other a failure whose text says "does not
 * exist". Rows share no state, because Run builds a new process and environment on every call.
 */
#include "TestMain.h"

#include "core/ToolRunner.h"

#include <QProcess>

class TestDefaultsStandin : public QObject {
    Q_OBJECT

    // Runs the bundle's stand-in with exactly the given locale variables.
    static Core::ToolResult Run(const QStringList& args, const QStringList& env) {
        QProcess p;
        // Starts empty instead of copying the system environment, so the locale of the machine
        // running the tests cannot change a row's result.
        QProcessEnvironment e;
        // The name is the part before the first "=", the value everything after it; "LANGUAGE="
        // therefore sets the variable to an empty value instead of leaving it out.
        for (const QString& kv : env) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(e);
        // Merged so the failure text is found on either stream; it also means that anything
        // printed to stderr breaks the exact comparison in languages.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Core::ToolPath(QStringLiteral("defaults")), args);
        Core::ToolResult r;
        r.started = p.waitForStarted();
        p.waitForFinished();
        r.output = QString::fromUtf8(p.readAll());
        r.exitStatus = p.exitCode();
        return r;
    }

private slots:
    void languages_data() {
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("output");
        QTest::newRow("LANG") << QStringList{"LANG=en_US.UTF-8"} << "(\n    \"en-US\"\n)\n";
        // LANGUAGE wins over LANG and keeps its order, with repeats dropped: fr_CA:de:fr_CA gives
        // fr-CA, then de, and en-US does not appear.
        QTest::newRow("LANGUAGE list first")
            << QStringList{"LANGUAGE=fr_CA:de:fr_CA", "LANG=en_US.UTF-8"} << "(\n    \"fr-CA\",\n    \"de\"\n)\n";
        QTest::newRow("LC_ALL over LANG") << QStringList{"LC_ALL=de_DE.UTF-8", "LANG=en_US"} << "(\n    \"de-DE\"\n)\n";
        QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LC_MESSAGES=pt_BR@euro", "LANG=en_US"} << "(\n    \"pt-BR\"\n)\n";
        QTest::newRow("empty LANGUAGE ignored") << QStringList{"LANGUAGE=", "LANG=zh_Hans_CN.UTF-8"} << "(\n    \"zh-Hans-CN\"\n)\n";
    }
    void languages() {
        QFETCH(QStringList, env);
        QFETCH(QString, output);
        const Core::ToolResult r = Run({"read", ".GlobalPreferences", "AppleLanguages"}, env);
        QVERIFY(r.started);
        QCOMPARE(r.output, output);
        QCOMPARE(r.exitStatus, 0);
    }

    void otherUsesAnswerAsForAMissingKey_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        // The "C" locale names no language, so even the supported domain and key must answer as if
        // missing.
        QTest::newRow("no language known") << QStringList{"read", ".GlobalPreferences", "AppleLanguages"} << QStringList{"LANG=C"};
        QTest::newRow("other key") << QStringList{"read", ".GlobalPreferences", "AppleLocale"} << QStringList{"LANG=en_US"};
        QTest::newRow("other domain") << QStringList{"read", "com.example", "AppleLanguages"} << QStringList{"LANG=en_US"};
        QTest::newRow("write") << QStringList{"write", "com.example", "k", "v"} << QStringList{"LANG=en_US"};
        QTest::newRow("no arguments") << QStringList{} << QStringList{"LANG=en_US"};
    }
    void otherUsesAnswerAsForAMissingKey() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        const Core::ToolResult r = Run(args, env);
        QVERIFY(r.started);
        QVERIFY(r.exitStatus != 0);
        QVERIFY2(r.output.contains(QLatin1String("does not exist")), qPrintable(r.output));
    }
};

CVT_TEST_MAIN(TestDefaultsStandin)
#include "tst_defaults_standin.moc"
