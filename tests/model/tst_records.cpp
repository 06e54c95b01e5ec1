/*
 * Checks how date text is parsed and how certificate, device and identifier records are built from
 * JSON. The table-driven tests come in pairs: a slot ending in _data fills rows, and Qt Test runs
 * the slot of the same base name once per row, which fetches its columns by name. Date parsing is
 * tested alone first; the record tests then pass whole JSON resources through FromData and compare
 * the resulting members or the kind of exception raised. CertificateResource parses a new value on
 * every call, so a test can edit its resource without touching another's.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/StringExtensions.h"

#include <QTimeZone>

using json = nlohmann::ordered_json;

class TestRecords : public QObject {
    Q_OBJECT

    static json CertificateResource() {
        // csrContent is null here, not left out. The two differ: null reads as an empty string in
        // certificateFromData, while a missing key raises in badResources.
        return json::parse(R"({"type":"certificates","id":"CERT1","attributes":{
            "serialNumber":"5A1B","certificateContent":"MIIBAA==","csrContent":null,
            "displayName":"Jane Doe","expirationDate":"2026-06-13T07:36:07.000+0000",
            "name":"Apple Development: Jane Doe","platform":"IOS","certificateType":"DEVELOPMENT"}})");
    }

private slots:
    void parseAsDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("utc");  // ISO in UTC, "" for a null result
        // Seconds east of UTC: +05:30 is 5 * 3600 + 30 * 60 = 19800, and -07:00 is -25200.
        QTest::addColumn<int>("offset");
        QTest::newRow("+0000") << "2025-06-13T07:36:07.000+0000" << "2025-06-13T07:36:07.000Z" << 0;
        // The UTC time is the written time minus the offset: 07:36:07 less 5:30 is 02:06:07.
        QTest::newRow("+05:30") << "2025-06-13T07:36:07.000+05:30" << "2025-06-13T02:06:07.000Z" << 19800;
        QTest::newRow("+0530 applied") << "2025-06-13T07:36:07.000+0530" << "2025-06-13T02:06:07.000Z" << 19800;
        QTest::newRow("-07:00 sign applied") << "2025-06-13T07:36:07.000-07:00" << "2025-06-13T14:36:07.000Z" << -25200;
        QTest::newRow("Z without fraction") << "2025-06-13T07:36:07Z" << "2025-06-13T07:36:07.000Z" << 0;
        // A kept fraction would show as .250 here; the rows written with .000 could not tell the
        // difference.
        QTest::newRow("fraction dropped") << "2025-06-13T07:36:07.25Z" << "2025-06-13T07:36:07.000Z" << 0;
        QTest::newRow("no offset is UTC") << "2025-06-13T07:36:07" << "2025-06-13T07:36:07.000Z" << 0;
        // Subtracting a negative offset moves the time forward, so midnight at -03 is 03:00 UTC.
        QTest::newRow("-03 hours only") << "2025-01-01T00:00:00-03" << "2025-01-01T03:00:00.000Z" << -10800;
        QTest::newRow("empty") << "" << "" << 0;
        // No digit at all: no date, not an error.
        for (const char* t : {"garbage", "yesterday", "N/A", "none", "T-:", " \t"}) QTest::newRow(t) << QString::fromLatin1(t) << "" << 0;
    }
    void parseAsDate() {
        QFETCH(QString, text);
        QFETCH(QString, utc);
        QFETCH(int, offset);
        const QDateTime d = StringExtensions::ParseAsDate(text);
        if (utc.isEmpty()) {
            QVERIFY(d.isNull());
            return;
        }
        // This compares the instant and the next line the offset as written. A result converted to
        // UTC on parsing would pass here and still fail there in the rows with a nonzero offset.
        QCOMPARE(d.toUTC().toString(Qt::ISODateWithMs), utc);
        QCOMPARE(d.offsetFromUtc(), offset);
    }

    void parseAsDateRejects_data() {
        QTest::addColumn<QString>("text");
        // Every text here holds a digit, which sets it apart from the texts that give a null date:
        // a single digit, as in "v2", is enough to make it an error. The rows cover impossible
        // months, days and hours, other date layouts, a missing time, a one-digit offset and
        // trailing text.
        for (const char* t : {"2025-13-01T00:00:00Z", "v2", "13.06.2025", "June 13, 2025", "2025-06-13", "2025-06-13T07:36:07+5", "2025-06-13T07:36:07Zjunk",
                              "2025-02-30T00:00:00Z", "2025-06-13T25:00:00Z"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void parseAsDateRejects() {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(RuntimeException, StringExtensions::ParseAsDate(text));
    }

    void certificateFromData() {
        const auto cert = Apple::Certificate::FromData(CertificateResource());
        QCOMPARE(cert->AppleID(), QStringLiteral("CERT1"));
        QCOMPARE(cert->Content(), QStringLiteral("MIIBAA=="));
        // QString equality treats null and empty alike, so either result for the JSON null passes.
        QCOMPARE(cert->CSRContent(), QString());
        QCOMPARE(cert->DisplayName(), QStringLiteral("Jane Doe"));
        QCOMPARE(cert->ExpirationDate().toUTC(), QDateTime(QDate(2026, 6, 13), QTime(7, 36, 7), QTimeZone::utc()));
        QCOMPARE(cert->Name(), QStringLiteral("Apple Development: Jane Doe"));
        QCOMPARE(cert->Platform(), QStringLiteral("IOS"));
        QCOMPARE(cert->SerialNumber(), QStringLiteral("5A1B"));
        QCOMPARE(cert->Type(), QStringLiteral("DEVELOPMENT"));
    }

    void certificateHelpTag_data() {
        QTest::addColumn<QString>("expiration");
        QTest::addColumn<QString>("tag");
        // Read once, while the rows are built, so the margins must outlast the time until the rows
        // run. Qt::ISODate also drops milliseconds, which moves a date earlier by less than a
        // second: the valid row keeps more than 59 of its 60 seconds, and the expired row stays in
        // the past.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QTest::newRow("expired") << now.addSecs(-2).toString(Qt::ISODate) << "This certificate:\n• Has expired";
        QTest::newRow("valid") << now.addSecs(60).toString(Qt::ISODate) << "";
        QTest::newRow("no date") << "" << "";
    }
    void certificateHelpTag() {
        QFETCH(QString, expiration);
        QFETCH(QString, tag);
        json resource = CertificateResource();
        // A row without a date sets the key to null instead of removing it, since FromData raises
        // on missing keys.
        resource["attributes"]["expirationDate"] = expiration.isEmpty() ? json(nullptr) : json(expiration.toStdString());
        QCOMPARE(Apple::Certificate::FromData(resource)->HelpTag(), tag);
    }

    void deviceAndIdentifierFromData() {
        const auto device = Apple::Device::FromData(json::parse(R"({"id":"DEV1","attributes":{
            "name":"Jane’s iPhone","addedDate":"2024-01-02T03:04:05.000+0000","deviceClass":"IPHONE",
            "model":"iPhone 15","udid":"00008030-001A2B3C4D5E6F70","platform":"IOS","status":"DISABLED"}})"));
        QCOMPARE(device->AppleID(), QStringLiteral("DEV1"));
        // The curly apostrophe is outside ASCII, so this also checks that the JSON's UTF-8 text
        // reaches QString intact.
        QCOMPARE(device->Name(), QStringLiteral("Jane’s iPhone"));
        QCOMPARE(device->AddedDate().toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
        QCOMPARE(device->DeviceClass(), QStringLiteral("IPHONE"));
        QCOMPARE(device->Model(), QStringLiteral("iPhone 15"));
        QCOMPARE(device->UDID(), QStringLiteral("00008030-001A2B3C4D5E6F70"));
        QCOMPARE(device->Platform(), QStringLiteral("IOS"));
        QCOMPARE(device->Status(), QStringLiteral("DISABLED"));

        const auto id = Apple::ApplicationIdentifier::FromData(json::parse(
            R"({"id":"BID1","attributes":{"name":"Example","identifier":"com.example.*","platform":"IOS","seedId":"K9XZ4TQW2R"}})"));
        QCOMPARE(id->AppleID(), QStringLiteral("BID1"));
        QCOMPARE(id->Name, QStringLiteral("Example"));
        QCOMPARE(id->Identifier, QStringLiteral("com.example.*"));
        QCOMPARE(id->Platform, QStringLiteral("IOS"));
        QCOMPARE(id->SeedID, QStringLiteral("K9XZ4TQW2R"));
    }

    // A missing member raises key-not-found; the other failures raise their own kind.
    void badResources_data() {
        QTest::addColumn<int>("kind");  // 0 certificate, 1 device, 2 identifier
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("exception");
        // All the other attributes are present, and the empty strings and the null date are
        // acceptable values, so the absent csrContent is what raises.
        QTest::newRow("cert without csrContent") << 0
            << R"({"id":"1","attributes":{"serialNumber":"","certificateContent":"","displayName":"","expirationDate":null,"name":"","platform":"","certificateType":""}})"
            << "KeyNotFoundException";
        QTest::newRow("cert without id") << 0
            << R"({"attributes":{"serialNumber":"","certificateContent":"","csrContent":"","displayName":"","expirationDate":null,"name":"","platform":"","certificateType":""}})"
            << "KeyNotFoundException";
        QTest::newRow("device without attributes") << 1 << R"({"id":"1"})" << "KeyNotFoundException";
        // February 30 is also in the parser's reject table; here the error has to come out through
        // FromData.
        QTest::newRow("device bad date") << 1
            << R"({"id":"1","attributes":{"name":"","addedDate":"2024-02-30T00:00:00Z","deviceClass":"","model":"","udid":"","platform":"","status":""}})"
            << "InvalidArgumentException";
        QTest::newRow("identifier object as text") << 2
            << R"({"id":"1","attributes":{"name":{},"identifier":"","platform":"","seedId":""}})" << "IllegalCastException";
        // The text is valid JSON, so json::parse succeeds outside the try block and the failure
        // comes from FromData.
        QTest::newRow("resource not an object") << 2 << R"([1,2])" << "IllegalCastException";
    }
    void badResources() {
        QFETCH(int, kind);
        QFETCH(QString, resource);
        QFETCH(QString, exception);
        const json r = json::parse(resource.toStdString());
        try {
            if (kind == 0) Apple::Certificate::FromData(r);
            if (kind == 1) Apple::Device::FromData(r);
            if (kind == 2) Apple::ApplicationIdentifier::FromData(r);
            QFAIL("no exception");
        } catch (const RuntimeException& e) {
            // The handler catches by reference and so accepts derived exceptions too; comparing
            // the type name pins the exact kind.
            QCOMPARE(QString::fromLatin1(e.TypeName()), exception);
        }
    }
};

// Q_OBJECT in a .cpp file needs its moc output included after the class is complete, hence the
// include below.
CVT_TEST_MAIN(TestRecords)
#include "tst_records.moc"
