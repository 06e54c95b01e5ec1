/*
 * Checks the wrappers for property lists, dictionaries, bundles, data and URLs, often by sending
 * messages straight to the objects behind them. The usual path runs from bytes through NSData and
 * the property list reader to a dictionary, and back through the serializer; the bundle tests put
 * an Info.plist on disk first. The helpers at the top convert between Qt values and runtime
 * objects. Tests open an AutoreleasePool before they make such objects, and an id they obtain must
 * not be used after that pool has ended. Failures show in three ways: a nil or false result, an
 * error put in the NSError holder, or a NilObjectException for a nil argument.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/Paths.h"
#include "platform/Declares.h"
#include "platform/NSBundle.h"
#include "platform/NSData.h"
#include "platform/NSDate.h"
#include "platform/NSError.h"
#include "platform/NSMutableArray.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSPropertyListSerialization.h"
#include "platform/NSURL.h"

#include <QDir>
#include <QFile>

#include <climits>

using objc::id;
using objc::send;

namespace {
// Files go below the data folder of Core::HomeDir(). The tests use different names, so none of
// them finds the files of another.
QString Work(const QString& name) {
    return Core::HomeDir() + QStringLiteral("/data/") + name;
}

// Creates the missing parent folders and replaces an existing file. QVERIFY returns from this
// helper only: a file that cannot be opened marks the test as failed, but the caller goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// crashing.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

id Str(const QString& s) {
    return objc::ToNSString(s);
}
// Gives nil for a key that is not there, which the removal check relies on.
id Get(id dict, const char* key) {
    return send<id(id)>(dict, "objectForKey:", Str(QString::fromUtf8(key)));
}
// The data object takes a copy of the bytes, so a temporary array may be passed.
id DataOf(const QByteArray& bytes) {
    return send<id(const void*, objc::NSUInteger)>(objc::NSClassFromString("NSData"), "dataWithBytes:length:",
                                                   bytes.constData(), objc::NSUInteger(bytes.size()));
}
// Copies by length, not up to a terminator, because binary property lists contain zero bytes.
QByteArray BytesOf(id data) {
    return QByteArray(static_cast<const char*>(send<const void*()>(data, "bytes")),
                      qsizetype(send<objc::NSUInteger()>(data, "length")));
}
// A property list in the given format (100 XML, 200 binary), made by the serializer.
QByteArray Serialize(id plist, long format) {
    id error = nullptr;
    id data = send<id(id, objc::NSInteger, objc::NSUInteger, id*)>(objc::NSClassFromString("NSPropertyListSerialization"),
                                                                   "dataWithPropertyList:format:options:error:", plist,
                                                                   format, 0UL, &error);
    // The error is dropped; a failed serialization shows as an empty array, which callers can test
    // for.
    return data ? BytesOf(data) : QByteArray();
}

// Written by hand, independent of the writer under test.
const char* kInfoXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n"
    "\t<string>com.example.Sample</string>\n"
    "\t<key>CFBundleExecutable</key>\n"
    "\t<string>Sample</string>\n"
    "\t<key>CFBundleName</key>\n"
    "\t<string>Sämple</string>\n"
    "\t<key>Negative</key>\n"
    "\t<integer>-5</integer>\n"
    "\t<key>Big</key>\n"
    "\t<integer>1099511627776</integer>\n"
    "\t<key>Max</key>\n"
    "\t<integer>9223372036854775807</integer>\n"
    "\t<key>Flag</key>\n"
    "\t<true/>\n"
    "\t<key>Off</key>\n"
    "\t<false/>\n"
    "\t<key>When</key>\n"
    "\t<date>2024-02-29T12:34:56Z</date>\n"
    "\t<key>Ratio</key>\n"
    "\t<real>0.5</real>\n"
    "\t<key>Blob</key>\n"
    "\t<data>AAEC/w==</data>\n"
    "\t<key>Nested</key>\n"
    "\t<dict>\n"
    "\t\t<key>List</key>\n"
    "\t\t<array>\n"
    "\t\t\t<string>a</string>\n"
    "\t\t\t<integer>2</integer>\n"
    "\t\t\t<array><true/></array>\n"
    "\t\t</array>\n"
    "\t</dict>\n"
    "</dict>\n"
    "</plist>\n";
}  // namespace

class TestPlatformData : public QObject {
    Q_OBJECT

private:
    // Checks every value of kInfoXml in a dictionary read back.
    static void CheckSample(id d) {
        // On nil this leaves CheckSample only, so the caller continues after the failure is
        // recorded.
        QVERIFY(d);
        QCOMPARE(objc::ToQString(Get(d, "CFBundleName")), QStringLiteral("S\u00e4mple"));
        QCOMPARE(send<long long()>(Get(d, "Negative"), "longLongValue"), -5LL);
        // 1099511627776 is 2 to the power of 40, too large for 32 bits.
        QCOMPARE(send<long long()>(Get(d, "Big"), "longLongValue"), 1099511627776LL);
        // The largest signed 64-bit value cannot be held exactly by a double, so this would catch
        // a reader that takes integers through floating point.
        QCOMPARE(send<long long()>(Get(d, "Max"), "longLongValue"), LLONG_MAX);
        QCOMPARE(send<bool()>(Get(d, "Flag"), "boolValue"), true);
        QCOMPARE(send<bool()>(Get(d, "Off"), "boolValue"), false);
        // The expected seconds are worked out in UTC, as the Z in the date demands; a reader using
        // local time would differ wherever the zone has an offset. The date is a leap day.
        QCOMPARE(send<double()>(Get(d, "When"), "timeIntervalSince1970"),
                 double(QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56), Qt::UTC).toSecsSinceEpoch()));
        QCOMPARE(send<double()>(Get(d, "Ratio"), "doubleValue"), 0.5);
        // The length is given because the literal starts with a zero byte and would otherwise make
        // an empty array.
        QCOMPARE(BytesOf(Get(d, "Blob")), QByteArray("\x00\x01\x02\xff", 4));
        id list = Get(Get(d, "Nested"), "List");
        QCOMPARE(send<objc::NSUInteger()>(list, "count"), 3UL);
        QCOMPARE(objc::ToQString(send<id(objc::NSUInteger)>(list, "objectAtIndex:", 0UL)), QStringLiteral("a"));
        QCOMPARE(send<long()>(send<id(objc::NSUInteger)>(list, "objectAtIndex:", 1UL), "integerValue"), 2L);
        // The third element is itself an array, so a list inside a list inside a dictionary is
        // covered.
        id inner = send<id(objc::NSUInteger)>(list, "objectAtIndex:", 2UL);
        QCOMPARE(send<bool()>(send<id(objc::NSUInteger)>(inner, "objectAtIndex:", 0UL), "boolValue"), true);
    }

private slots:
    void propertyListsRoundTrip() {
        objc::AutoreleasePool pool;
        Apple::NSError holder;
        // Starts at a value that is neither format, so the 100 checked below must have been
        // written by the reader.
        objc::NSInteger format = 0;
        id sample = Declares::PropertyListWithData(DataOf(kInfoXml), 0, &format, &holder);
        CheckSample(sample);
        QCOMPARE(format, 100L);
        // Success leaves the holder without an error.
        QCOMPARE(holder.Handle(), nullptr);

        for (long outFormat : {100L, 200L}) {
            const QByteArray bytes = Serialize(sample, outFormat);
            QVERIFY(!bytes.isEmpty());
            // The header tells the formats apart in both directions: present for 200, absent for
            // 100.
            QCOMPARE(bytes.startsWith("bplist00"), outFormat == 200);
            id again = Declares::PropertyListWithData(DataOf(bytes), 0, &format, &holder);
            QCOMPARE(format, outFormat);
            CheckSample(again);
            // CheckSample looks at chosen keys; this compares the complete dictionaries.
            QVERIFY(send<bool(id)>(again, "isEqual:", sample));
        }
        // Looks at the text itself, since a writer and a reader with the same mistake would still
        // agree in the round trip above.
        const QByteArray xml = Serialize(sample, 100);
        QVERIFY(xml.contains("<date>2024-02-29T12:34:56Z</date>"));
        QVERIFY(xml.contains("<integer>-5</integer>"));
        QVERIFY(xml.contains("<plist version=\"1.0\">"));
    }

    void fromPropertyListWritesXml() {
        objc::AutoreleasePool pool;
        Apple::NSMutableDictionary nested;
        nested.Value(QStringLiteral("inner"), QStringLiteral("x"));
        Apple::NSMutableArray groups;
        groups.Add(QStringLiteral("TEAM.com.example"));
        groups.Add(QStringLiteral("second"));
        Apple::NSMutableDictionary d;
        // Must come out as a boolean element, not as the integer 0; the check for the false
        // element below depends on it.
        d.Value(QStringLiteral("get-task-allow"), false);
        d.Value(QStringLiteral("ArchiveVersion"), 2);
        d.Value(QStringLiteral("CreationDate"), Apple::NSDate::Date());
        d.Value(QStringLiteral("keychain-access-groups"), groups);
        d.Value(QStringLiteral("ApplicationProperties"), nested);

        Apple::NSError holder;
        const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(d, &holder);
        QVERIFY(data.Handle());
        QCOMPARE(holder.Handle(), nullptr);
        const QByteArray xml = BytesOf(data.Handle());
        QVERIFY(xml.startsWith("<?xml"));
        QVERIFY(xml.contains("<key>get-task-allow</key>"));
        QVERIFY(xml.contains("<false/>"));
        // A null format pointer is accepted when the caller does not need to know the format.
        id back = Declares::PropertyListWithData(data.Handle(), 0, nullptr, &holder);
        QCOMPARE(send<long()>(Get(back, "ArchiveVersion"), "integerValue"), 2L);
        QCOMPARE(send<bool()>(Get(back, "get-task-allow"), "boolValue"), false);
        // Compared with the objects that were put in, so the order of the two groups counts as
        // well.
        QVERIFY(send<bool(id)>(Get(back, "keychain-access-groups"), "isEqual:", groups.Handle()));
        QVERIFY(send<bool(id)>(Get(back, "ApplicationProperties"), "isEqual:", nested.Handle()));
        // XML dates keep whole seconds.
        QVERIFY(objc::isKindOfClass(Get(back, "CreationDate"), objc::NSClassFromString("NSDate")));
        QVERIFY(qAbs(send<double()>(Get(back, "CreationDate"), "timeIntervalSince1970") -
                     send<double()>(Get(d.Handle(), "CreationDate"), "timeIntervalSince1970")) < 1.0);
    }

    void unserializableValuesFail() {
        objc::AutoreleasePool pool;
        Apple::NSMutableDictionary d;
        Apple::NSURL url = Apple::NSURL::URLWithPath(QStringLiteral("/tmp"));
        // The dictionary takes any object, so a URL gets in; only the serializer rejects it, since
        // a URL is not a property list type.
        d.Value(QStringLiteral("url"), url);
        Apple::NSError holder;
        const Apple::NSData data = Apple::NSPropertyListSerialization::FromPropertyList(d, &holder);
        QCOMPARE(data.Handle(), nullptr);
        // The failure is told by nil data and a code in the holder, with no exception. A nil
        // dictionary, below, is treated differently and throws.
        QCOMPARE(holder.Code(), 3851LL);
        QVERIFY_THROWS_EXCEPTION(NilObjectException,
                                 Apple::NSPropertyListSerialization::FromPropertyList(Apple::NSDictionary(objc::id(nullptr)), &holder));
    }

    void badDataIsNoPropertyList_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("this is not a property list");
        // The cut falls inside the dictionary, so its closing tags are missing.
        QTest::newRow("truncated xml") << QByteArray(kInfoXml).left(300);
        // Eight bytes of header and three more make 11; the trailer that ends a binary list is not
        // there.
        QTest::newRow("truncated binary") << QByteArray("bplist00\xd1\x01\x02", 11);
        QTest::newRow("empty") << QByteArray();
    }
    void badDataIsNoPropertyList() {
        QFETCH(QByteArray, bytes);
        objc::AutoreleasePool pool;
        Apple::NSError holder;
        QCOMPARE(Declares::PropertyListWithData(DataOf(bytes), 0, nullptr, &holder), nullptr);
        // The four rows share one code, so a caller cannot tell empty input from damaged input by
        // it.
        QCOMPARE(holder.Code(), 3840LL);
        QCOMPARE(holder.Domain(), QStringLiteral("NSCocoaErrorDomain"));
        QVERIFY(!holder.LocalizedDescription().isEmpty());
        // Nil data also gives nil here rather than an exception.
        QCOMPARE(Declares::PropertyListWithData(nullptr, 0, nullptr, &holder), nullptr);
    }

    // An Info.plist of 40,000 keys reads whole, every key once and in its place; a key written
    // twice keeps the later value, in the place of the first, as the profile reader does.
    void manyKeysAndTheLaterValueWins_data() {
        QTest::addColumn<bool>("binary");
        QTest::newRow("XML") << false;
        QTest::newRow("binary") << true;
    }
    void manyKeysAndTheLaterValueWins() {
        QFETCH(bool, binary);
        objc::AutoreleasePool pool;
        // Large enough that a search through all earlier keys for each new one would be noticeably
        // slow.
        constexpr int kKeys = 40000;
        const auto key = [](int i) { return QStringLiteral("NSExampleUsageDescription%1").arg(i); };
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                         "\t<key>CFBundleName</key><string>First Name</string>\n";
        for (int i = 0; i < kKeys; ++i)
            xml += "\t<key>" + key(i).toUtf8() + "</key><string>Shows the example data of entry " + QByteArray::number(i) + ".</string>\n";
        // The name from the top of the dictionary comes again as its last entry, with another
        // value.
        xml += "\t<key>CFBundleName</key><string>Later Name</string>\n</dict>\n</plist>\n";
        QByteArray info = xml;
        // The binary form is made from the dictionary already read, where the repeated key has
        // become one. So only the XML row puts a real duplicate before the bundle's reader.
        if (binary) info = Serialize(Declares::PropertyListWithData(DataOf(xml), 0, nullptr, nullptr), 200);
        // The flag becomes 0 or 1 in the path, which keeps the two rows apart. The space and the
        // apostrophe have to survive the way from path to URL and back.
        const QString dir = Work(QStringLiteral("many keys %1/Bob's App.app").arg(binary));
        WriteBytes(dir + QStringLiteral("/Info.plist"), info);

        const Apple::NSBundle bundle = Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(dir)));
        const id d = send<id()>(bundle.Handle(), "infoDictionary");
        // 40000 numbered keys and one name: the repeated key counts once.
        QCOMPARE(send<objc::NSUInteger()>(d, "count"), objc::NSUInteger(kKeys + 1));
        QCOMPARE(bundle.StringForInfoDictionaryKey(QStringLiteral("CFBundleName")), QStringLiteral("Later Name"));
        for (const int i : {0, 1, kKeys / 2, kKeys - 1})
            QCOMPARE(bundle.StringForInfoDictionaryKey(key(i)), QStringLiteral("Shows the example data of entry %1.").arg(i));
        if (binary) return;  // the binary writer sorts the keys
        const id keys = send<id()>(d, "allKeys");
        QCOMPARE(objc::ToQString(send<id(objc::NSUInteger)>(keys, "objectAtIndex:", 0UL)), QStringLiteral("CFBundleName"));
        // The name holds place 0, so key(i) stands at i + 1, and the last one, key(39999), at
        // 40000.
        QCOMPARE(objc::ToQString(send<id(objc::NSUInteger)>(keys, "objectAtIndex:", objc::NSUInteger(kKeys))), key(kKeys - 1));
    }

    // A dictionary filled and changed by messages: a key set again keeps its place and takes the
    // new value, numbers that compare equal are one key, and a removal leaves every other key found.
    void dictionaryKeysAreFoundAfterEveryChange() {
        objc::AutoreleasePool pool;
        constexpr int kKeys = 1000;
        Apple::NSMutableDictionary d;
        for (int i = 0; i < kKeys; ++i) d.Value(QStringLiteral("key %1").arg(i), i);
        // Sets an existing key to a value of another type; the count must stay at 1000.
        d.Value(QStringLiteral("key 7"), QStringLiteral("seven"));
        const auto count = [&d] { return send<objc::NSUInteger()>(d.Handle(), "count"); };
        QCOMPARE(count(), objc::NSUInteger(kKeys));
        QCOMPARE(objc::ToQString(Get(d.Handle(), "key 7")), QStringLiteral("seven"));
        // Keys were added from 0 upwards, so place 7 shows that the second write did not move the
        // key to the end.
        QCOMPARE(objc::ToQString(send<id(objc::NSUInteger)>(send<id()>(d.Handle(), "allKeys"), "objectAtIndex:", 7UL)), QStringLiteral("key 7"));

        send<void(id)>(d.Handle(), "removeObjectForKey:", Str(QStringLiteral("key 3")));
        QCOMPARE(count(), objc::NSUInteger(kKeys - 1));
        QCOMPARE(Get(d.Handle(), "key 3"), nullptr);
        // Takes keys from both sides of the removed one, since a removal can shift the places of
        // those behind it.
        for (const int i : {0, 2, 4, 500, kKeys - 1}) QCOMPARE(send<long()>(Get(d.Handle(), qPrintable(QStringLiteral("key %1").arg(i))), "integerValue"), long(i));

        const id one = send<id(long long)>(objc::NSClassFromString("NSNumber"), "numberWithLongLong:", 1LL);
        const id oneReal = send<id(double)>(objc::NSClassFromString("NSNumber"), "numberWithDouble:", 1.0);
        send<void(id, id)>(d.Handle(), "setObject:forKey:", Str(QStringLiteral("integer")), one);
        // 1 and 1.0 are equal numbers, so this replaces the value instead of adding an entry.
        // After the removal 999 keys were left, and one more makes 1000 again.
        send<void(id, id)>(d.Handle(), "setObject:forKey:", Str(QStringLiteral("real")), oneReal);
        QCOMPARE(count(), objc::NSUInteger(kKeys));
        // Looked up with the integer, found with the value stored under the real.
        QCOMPARE(objc::ToQString(send<id(id)>(d.Handle(), "objectForKey:", one)), QStringLiteral("real"));

        send<void()>(d.Handle(), "removeAllObjects");
        QCOMPARE(count(), 0UL);
        // Uses a key that existed before, so anything left over from the old lookup would show.
        d.Value(QStringLiteral("key 3"), QStringLiteral("again"));
        QCOMPARE(objc::ToQString(Get(d.Handle(), "key 3")), QStringLiteral("again"));
    }

    // An Info.plist larger than any property list is not read: the bundle has no values.
    void infoPlistOverTheCapIsNotRead() {
        objc::AutoreleasePool pool;
        const QString dir = Work(QStringLiteral("huge/Bob's App.app"));
        // The filler alone is as long as the cap, and the markup around it takes the file over.
        // The XML stays well formed, so the size is the only reason to refuse it.
        const QByteArray huge = QByteArray(kInfoXml).replace("<string>Sample</string>",
                                                             "<string>" + QByteArray(Core::kPropertyListFileCap, 'x') + "</string>");
        WriteBytes(dir + QStringLiteral("/Info.plist"), huge);
        const Apple::NSBundle bundle = Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(dir)));
        // The bundle itself is still made; only its values are absent.
        QVERIFY(bundle.Handle());
        QCOMPARE(bundle.BundleIdentifier(), QString());
        WriteBytes(dir + QStringLiteral("/Info.plist"), kInfoXml);
        // Same path, now with a small file: a new bundle must read it afresh and not repeat the
        // earlier empty result.
        QCOMPARE(Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(dir))).BundleIdentifier(), QStringLiteral("com.example.Sample"));
    }

    void bundles_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("binary");
        QTest::newRow("iOS, XML") << QStringLiteral("ios") << false;
        QTest::newRow("iOS, binary") << QStringLiteral("ios") << true;
        QTest::newRow("macOS, XML") << QStringLiteral("mac") << false;
        QTest::newRow("macOS, binary") << QStringLiteral("mac") << true;
    }
    void bundles() {
        QFETCH(QString, layout);
        QFETCH(bool, binary);
        objc::AutoreleasePool pool;
        // Layout and flag give each of the four rows its own folder, such as "ios 0".
        const QString dir = Work(QStringLiteral("%1 %2/Sample App.app").arg(layout).arg(binary));
        QByteArray info = kInfoXml;
        if (binary) info = Serialize(Declares::PropertyListWithData(DataOf(info), 0, nullptr, nullptr), 200);
        const bool mac = layout == QLatin1String("mac");
        // The macOS layout keeps its files below Contents, while iOS has them directly in the
        // bundle folder.
        WriteBytes(dir + (mac ? QStringLiteral("/Contents/Info.plist") : QStringLiteral("/Info.plist")), info);

        const Apple::NSBundle b = Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(dir)));
        QVERIFY(b.Handle());
        QCOMPARE(b.BundleIdentifier(), QStringLiteral("com.example.Sample"));
        QCOMPARE(b.StringForInfoDictionaryKey(QStringLiteral("CFBundleName")), QStringLiteral("S\u00e4mple"));
        // This key is not in the sample, and a missing key reads as an empty string.
        QCOMPARE(b.StringForInfoDictionaryKey(QStringLiteral("CFBundleDisplayName")), QString());
        // No executable is written by this test, so the path has to be put together from the name
        // in the Info.plist and the layout.
        QCOMPARE(b.ExecutablePath(), dir + (mac ? QStringLiteral("/Contents/MacOS/Sample") : QStringLiteral("/Sample")));
        QCOMPARE(b.BundleURL().Path(), dir);
        QCOMPARE(Apple::NSURL(Declares::BundleURL(b.Handle())).Path(), dir);
    }

    void plainFolderIsNoBundle() {
        objc::AutoreleasePool pool;
        const QString dir = Work(QStringLiteral("plain folder"));
        QDir().mkpath(dir);
        const Apple::NSBundle b = Apple::NSBundle::BundleWithURL(Apple::NSURL(QFileInfo(dir)));
        // The folder exists but has no Info.plist, so the handle is nil. The getters still work on
        // such a wrapper and give empty strings.
        QCOMPARE(b.Handle(), nullptr);
        QCOMPARE(b.BundleIdentifier(), QString());
        QCOMPARE(b.StringForInfoDictionaryKey(QStringLiteral("CFBundleName")), QString());
        // A path that does not exist also gives a nil bundle, whereas a nil URL throws.
        QCOMPARE(Apple::NSBundle::BundleWithURL(Apple::NSURL::URLWithPath(Work(QStringLiteral("missing.app")))).Handle(), nullptr);
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSBundle::BundleWithURL(Apple::NSURL(objc::id(nullptr))));
    }

    void mainBundleIsTheApplication() {
        objc::AutoreleasePool pool;
        id main = send<id()>(objc::NSClassFromString("NSBundle"), "mainBundle");
        QVERIFY(main);
        // The path can be compared only where Core::BundleDir() is not empty; elsewhere it is
        // enough that a main bundle exists.
        if (!Core::BundleDir().isEmpty()) QCOMPARE(objc::ToQString(send<id()>(main, "bundlePath")), Core::BundleDir());
    }

    void writeToUrlReplacesAtomically() {
        objc::AutoreleasePool pool;
        const QString folder = Work(QStringLiteral("write"));
        const QString path = folder + QStringLiteral("/entitlements.plist");
        // The old content is much longer than the new, so writing over it without cutting it off
        // would leave a tail.
        WriteBytes(path, QByteArray(4096, 'o'));
        const Apple::NSData data(DataOf("new"));
        QVERIFY(data.WriteToURL(Apple::NSURL(QFileInfo(path)), true));
        QCOMPARE(ReadBytes(path), QByteArray("new"));
        // Hidden files are counted too, so a temporary file left by the atomic write would be
        // found. This has to run before plain.plist adds a second file.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(data.WriteToURL(Apple::NSURL::URLWithPath(folder + QStringLiteral("/plain.plist")), false));
        QCOMPARE(ReadBytes(folder + QStringLiteral("/plain.plist")), QByteArray("new"));
        // The missing folder is not created on the way; the write just returns false.
        QVERIFY(!data.WriteToURL(Apple::NSURL::URLWithPath(folder + QStringLiteral("/missing/x.plist")), true));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, data.WriteToURL(Apple::NSURL(objc::id(nullptr)), true));
        const Apple::NSData none(objc::id(nullptr));
        QVERIFY(!none.Handle());
    }

    void writeToFileReportsThroughTheHolder() {
        objc::AutoreleasePool pool;
        const QString folder = Work(QStringLiteral("writefile"));
        QDir().mkpath(folder);
        Apple::NSData data(DataOf("<plist/>"));
        Apple::NSError holder;
        QVERIFY(data.writeToFile(folder + QStringLiteral("/archive-options.plist"), 0, &holder));
        QCOMPARE(holder.Handle(), nullptr);
        // The first call made this file, and option 2 refuses to replace an existing one, while
        // option 0 would overwrite it.
        QVERIFY(!data.writeToFile(folder + QStringLiteral("/archive-options.plist"), 2, &holder));
        QCOMPARE(holder.Code(), 516LL);
        QVERIFY(!data.writeToFile(folder + QStringLiteral("/no/such/folder.plist"), 1, &holder));
        // Here the folder is missing, and the code differs from the one for an existing file.
        QCOMPARE(holder.Code(), 4LL);
        // Without a holder the return value is the only report.
        QVERIFY(!data.writeToFile(folder + QStringLiteral("/no/such/folder.plist"), 0, nullptr));
    }

    void dataWithContentsOfUrlReadsFileUrlsOnly() {
        objc::AutoreleasePool pool;
        const QString path = Work(QStringLiteral("read me/ent.plist"));
        WriteBytes(path, kInfoXml);
        // The path contains a space, so it goes through FileURLPath to become a proper URL string.
        const id data = Declares::DataWithContentsOfURL(Apple::NSURL::FileURLPath(QFileInfo(path)));
        QVERIFY(data);
        QCOMPARE(BytesOf(data), QByteArray(kInfoXml));
        CheckSample(Declares::PropertyListWithData(data, 0, nullptr, nullptr));
        // These three return nil without an exception: a file that does not exist, a scheme other
        // than file, and an address with an unescaped space.
        QCOMPARE(Declares::DataWithContentsOfURL(QStringLiteral("file:///no/such/file.plist")), nullptr);
        QCOMPARE(Declares::DataWithContentsOfURL(QStringLiteral("https://example.com/ent.plist")), nullptr);
        QCOMPARE(Declares::DataWithContentsOfURL(QStringLiteral("file:///read me/ent.plist")), nullptr);
    }

    void excludedFromBackupIgnoresFailures() {
        objc::AutoreleasePool pool;
        const QString dir = Work(QStringLiteral("backup"));
        QDir().mkpath(dir);
        Declares::ExcludedFromBackup(QFileInfo(dir), false);
        // The folder was never made, yet the call returns normally, and its caller learns nothing
        // of the failure. An empty QFileInfo, below, does throw.
        Declares::ExcludedFromBackup(QFileInfo(Work(QStringLiteral("gone"))), true);
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Declares::ExcludedFromBackup(QFileInfo(), true));
        Apple::NSError holder;
        // Sets the same kind of value through the call that does report, to show that it succeeds
        // on an existing folder.
        QVERIFY(Apple::NSURL::URLWithPath(dir).SetResourceValue(QStringLiteral("NSURLIsExcludedFromBackupKey"), true, &holder));
        QCOMPARE(holder.Handle(), nullptr);
    }
};

CVT_TEST_MAIN(TestPlatformData)
#include "tst_platform_data.moc"
