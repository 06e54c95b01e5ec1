/*
 * Checks four string helpers against tables of inputs and expected results: filling placeholders,
 * ending a sentence, clipping to a length and reading dates as UTC. Qt Test runs each test slot
 * once per row of the slot with the same name plus "_data". QFETCH finds a column by its name and
 * type, so a change to an addColumn call must be matched in the test that reads it. The rows share
 * no state and can be added or reordered freely.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "shell/Strings.h"

#include <QTimeZone>

class TestStrings : public QObject {
    Q_OBJECT

private slots:
    void param_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        const QStringList ten{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
        // Filling %1 first would also hit the start of %10 and give "a and a0".
        QTest::newRow("two digits first") << "%1 and %10" << ten << "a and j";
        // With a single value there is no tenth one, so %10 reads as %1 followed by a literal 0.
        QTest::newRow("too few values") << "%1 and %10" << QStringList{"x"} << "x and x0";
        // Numbers are filled from the highest down, and inserted text is still open to lower ones:
        // "%2 %1" becomes "%1 %1", then "a a".
        QTest::newRow("value holds a lower placeholder") << "%2 %1" << QStringList{"a", "%1"} << "a a";
        QTest::newRow("no value for it") << "%3" << QStringList{"a"} << "%3";
        QTest::newRow("no values") << "%1 stays" << QStringList{} << "%1 stays";
        // Quotes and $HOME pass through as they are; Param neither quotes nor expands.
        QTest::newRow("every occurrence, values verbatim")
            << "codesign -s %1 %2 %1" << QStringList{"'My Id'", "$HOME"} << "codesign -s 'My Id' $HOME 'My Id'";
    }
    void param() {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        QCOMPARE(Strings::Param(text, values), expected);
    }

    void sentence_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("system error without a stop")
            << "No keyring service is available: Could not connect: No such file or directory"
            << "No keyring service is available: Could not connect: No such file or directory.";
        QTest::newRow("stop kept") << "It holds JSON that is no list of teams." << "It holds JSON that is no list of teams.";
        QTest::newRow("question kept") << "Is it locked?" << "Is it locked?";
        // The line break goes before the stop is added, so the stop never starts a new line.
        QTest::newRow("trailing line break") << "Permission denied\n" << "Permission denied.";
        QTest::newRow("empty") << "" << "";
    }
    void sentence() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Strings::Sentence(text), expected);
    }

    // Cut to a length, "…" standing for what was cut; a character of two UTF-16 units stays whole.
    void clip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("expected");
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
        QTest::newRow("short enough") << "Forbidden" << 9 << "Forbidden";
        QTest::newRow("cut") << "The API key in use does not allow this request" << 11 << QString::fromUtf8("The API ke\u2026");
        // The limit of 10 leaves 9 units beside the "…". The pair fills units 9 and 10, so it is
        // dropped whole and the result has only 9 units.
        QTest::newRow("pair at the cut") << QStringLiteral("abcdefgh") + face + "ij" << 10 << QString::fromUtf8("abcdefgh\u2026");
        // Seven letters, the pair and the "…" make exactly 10 units.
        QTest::newRow("pair before the cut") << QStringLiteral("abcdefg") + face + "ij" << 10 << QStringLiteral("abcdefg") + face + QString::fromUtf8("\u2026");
    }
    void clip() {
        QFETCH(QString, text);
        QFETCH(int, most);
        QFETCH(QString, expected);
        QCOMPARE(Strings::Clip(text, most), expected);
        QVERIFY(Strings::Clip(text, most).size() <= most);
    }

    void convertUTCDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime march7(QDate(2025, 3, 7), QTime(8, 9, 10), QTimeZone::utc());
        QTest::newRow("property-list date") << "2025-03-07T08:09:10Z" << march7;
        QTest::newRow("lower-case t and z") << "2025-03-07t08:09:10z" << march7;
        // Text without a zone is taken as UTC, not local time.
        QTest::newRow("already a date and time") << "2025-03-07 08:09:10" << march7;
        QTest::newRow("fractional seconds")
            << "2025-03-07T08:09:10.250Z" << QDateTime(QDate(2025, 3, 7), QTime(8, 9, 10, 250), QTimeZone::utc());
        QTest::newRow("offset brought to UTC") << "2025-03-07T10:09:10+02:00" << march7;
        QTest::newRow("date only") << "2025-03-07" << QDateTime(QDate(2025, 3, 7), QTime(0, 0), QTimeZone::utc());
    }
    void convertUTCDate() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime dt = Strings::ConvertUTCDate(text);
        QCOMPARE(dt, expected);
        // QDateTime compares instants, so 10:09:10+02:00 would equal 08:09:10Z above; this and the
        // next check require the result itself to be in UTC.
        QCOMPARE(dt.timeSpec(), Qt::UTC);
        QCOMPARE(dt.time(), expected.toUTC().time());
    }

    void convertUTCDateRejectsNonDates_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("impossible date") << "2025-13-40T00:00:00Z";
        // The whole text must be a date; one is not searched for inside it.
        QTest::newRow("date inside other text") << "<date>2025-03-07T08:09:10Z</date>";
    }
    void convertUTCDateRejectsNonDates() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(UnsupportedFormatException, Strings::ConvertUTCDate(text));
    }
};

CVT_TEST_MAIN(TestStrings)
#include "tst_strings.moc"
