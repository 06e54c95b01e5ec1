/*
 * Checks the decoding of a binary credentials record: issuer, key ID, key file path and team IDs
 * joined by "|", each stored as a 4-byte little-endian length and that many bytes of UTF-8.
 * Length() and Item() build the records, CreateFromData() is tried on whole ones, and ReadItem()
 * on single steps. A damaged record still gives an object whose unreadable items are empty, while
 * empty input and JSON give none.
 */
#include "TestMain.h"

#include "shell/LegacyCredentials.h"

#include <QtEndian>

namespace {
// Separate from Item() so that a row can write a length that does not fit what follows, such as -1
// or 100.
QByteArray Length(qint32 n) {
    QByteArray b(4, '\0');
    // Fixes the byte order whatever the host uses: 3 becomes 03 00 00 00.
    qToLittleEndian<qint32>(n, b.data());
    return b;
}
QByteArray Item(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Length(qint32(utf8.size())) + utf8;
}
}  // namespace

class TestLegacyCredentials : public QObject {
    Q_OBJECT

private slots:
    void decodes_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("keyId");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("teams");
        QTest::newRow("whole record") << Item("A") + Item("B") + Item("/tmp/k.p8") + Item("T1|T2") << "A"
                                      << "B"
                                      << "/tmp/k.p8" << QStringList{"T1", "T2"};
        // The issuer has 9 characters but 18 bytes; a reader that counted characters would stop
        // halfway and take the remaining text for the next length.
        QTest::newRow("lengths count UTF-8 bytes")
            << Item("Zoë ✓ 発行者") + Item("K") + Item("/Users/zoë/key.p8") + Item("T1") << "Zoë ✓ 発行者"
            << "K"
            << "/Users/zoë/key.p8" << QStringList{"T1"};
        QTest::newRow("ends after the second item") << Item("A") + Item("B") << "A"
                                                    << "B"
                                                    << "" << QStringList{};
        // The bad prefix uses up the third item, the path. Reading resumes right after it, so "T9"
        // becomes the fourth item, the teams.
        QTest::newRow("negative length skips only its prefix")
            << Item("A") + Item("B") + Length(-1) + Item("T9") << "A"
            << "B"
            << "" << QStringList{"T9"};
        // 100 bytes are promised and two remain, so the key ID is empty and reading resumes at
        // "xy". That is too short for another prefix, which leaves path and teams empty too.
        QTest::newRow("length beyond the end") << Item("A") + Length(100) + QByteArray("xy") << "A"
                                               << ""
                                               << "" << QStringList{};
        QTest::newRow("bytes after the fourth item ignored")
            << Item("A") + Item("B") + Item("P") + Item("T1||T2") + QByteArray("junk") << "A"
            << "B"
            << "P" << QStringList{"T1", "", "T2"};
        // Splitting an empty text would give a list with one empty entry; no team IDs has to mean
        // an empty list. Between two bars, as in the row above, an empty entry is kept.
        QTest::newRow("no team IDs") << Item("A") + Item("B") + Item("P") + Item("") << "A"
                                     << "B"
                                     << "P" << QStringList{};
    }
    void decodes() {
        QFETCH(QByteArray, record);
        QFETCH(QString, issuer);
        QFETCH(QString, keyId);
        QFETCH(QString, path);
        QFETCH(QStringList, teams);
        const auto creds = Prefs::AppleAPICreds::CreateFromData(record);
        QVERIFY(creds);
        QCOMPARE(creds->IssuerID(), issuer);
        QCOMPARE(creds->KeyID(), keyId);
        QCOMPARE(creds->KeyFilePath(), path);
        QCOMPARE(creds->Teams(), teams);
        creds->Teams().append("X");  // the object's own list
        QCOMPARE(creds->Teams().size(), teams.size() + 1);
    }

    void jsonAndEmptyInputAreNoRecord_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("current layout") << QByteArray("[{\"nickname\":\"n\",\"team_id\":\"T\"}]");
        QTest::newRow("object") << QByteArray(" {\"a\":1}\n");
        QTest::newRow("text") << QByteArray("\"x\"");
    }
    void jsonAndEmptyInputAreNoRecord() {
        QFETCH(QByteArray, data);
        // The refusal has to be explicit: read as a record, the first four bytes of JSON would
        // just be an impossible length, and the result an object with empty fields.
        QVERIFY(!Prefs::AppleAPICreds::CreateFromData(data));
    }

    void readItemMovesThePositionAsDocumented_data() {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<qlonglong>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qlonglong>("end");
        // 7 is the 4-byte prefix plus 3 bytes of text.
        QTest::newRow("item") << Item("abc") << 0LL << "abc" << 7LL;
        // Without a whole prefix nothing is consumed, so the position stays where it was.
        QTest::newRow("fewer than four bytes") << QByteArray("\x01\x00", 2) << 0LL << "" << 0LL;
        QTest::newRow("at the end") << Item("a") << 5LL << "" << 5LL;
        QTest::newRow("negative length") << Length(-5) + QByteArray("abcdef") << 0LL << "" << 4LL;
        // None of the cut text is returned, and the position stops after the prefix, not at the
        // end of the buffer.
        QTest::newRow("text cut short") << Length(10) + QByteArray("abc") << 0LL << "" << 4LL;
        QTest::newRow("empty text") << Length(0) << 0LL << "" << 4LL;
    }
    void readItemMovesThePositionAsDocumented() {
        QFETCH(QByteArray, buffer);
        QFETCH(qlonglong, start);
        QFETCH(QString, text);
        QFETCH(qlonglong, end);
        qsizetype position = start;
        QCOMPARE(Prefs::AppleAPICreds::ReadItem(buffer, position), text);
        QCOMPARE(qlonglong(position), end);
    }
};

CVT_TEST_MAIN(TestLegacyCredentials)
#include "tst_legacycredentials.moc"
