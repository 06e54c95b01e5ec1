/*
 * Checks the C++ wrappers around Objective-C objects, and the free helpers in Declares, by what
 * they do to reference counts and to files on disk. Ownership tests take a raw handle out of a
 * wrapper, let the wrapper's destructor run at the end of an inner block, and then ask the
 * runtime's counters what was sent to that handle and whether the object still lives. Tests that
 * receive autoreleased objects open a pool first. File tests build their input below the home
 * folder through Work and MakeFile, then compare the result with Qt's own view of the same paths.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "platform/Declares.h"
#include "platform/NSArray.h"
#include "platform/NSDate.h"
#include "platform/NSError.h"
#include "platform/NSFileManager.h"
#include "platform/NSMutableArray.h"
#include "platform/NSMutableDictionary.h"
#include "platform/NSNumber.h"
#include "platform/NSURL.h"

#include <QDir>
#include <QFile>

using objc::id;
using objc::send;
using namespace objc::testing;

namespace {
// Exposes the protected parts of the base for the ownership tests.
class Probe : public Apple::NSObject {
public:
    // Creates a platform object of its own, which plainConstructorOwnsOneReference expects to hold
    // exactly one reference.
    Probe() = default;
    // Not explicit, so that "Probe converted = h" in fromHandleBorrows compiles.
    Probe(id handle) : NSObject(handle) {}
    using NSObject::ClassName;
    using NSObject::Retain;
};
// The using declaration makes ClassName callable from outside, which
// classNameNamesThePlatformClass needs for a class below the base.
class ArrayProbe : public Apple::NSMutableArray {
public:
    using NSMutableArray::ClassName;
};

// Creates the parent folders first, because opening a QFile does not. An existing file is emptied
// by WriteOnly. The file is closed when f goes out of scope, so the bytes are written by the time
// the caller has the path. The default content is one byte long, which is the size
// holderFollowsTheLastOperation compares with.
QString MakeFile(const QString& path, const QByteArray& bytes = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Only builds the path. A test that needs the folder itself has to call mkpath or MakeFile.
QString Work(const QString& name) {
    return Core::HomeDir() + QStringLiteral("/work/") + name;
}
}  // namespace

class TestPlatformWrappers : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The slots compare absolute numbers, such as exactly one release, so counts from an
        // earlier slot must not carry over. Qt Test calls init before each slot.
        ResetCounters();
    }

    // ---- ownership ----
    void plainConstructorOwnsOneReference() {
        // Declared outside the block because the checks run after the wrapper is gone. From then
        // on h serves only as a key for the counters; no message may be sent to it.
        id h = nullptr;
        {
            Probe owned;
            h = owned.Handle();
            QVERIFY(h);
            QCOMPARE(objc::retainCount(h), 1L);
        }
        QCOMPARE(ReleasesSent(h), 1L);
        QVERIFY(!IsAlive(h));
    }

    void fromHandleBorrows() {
        // With false the new object has a single reference, and it belongs to this test. Neither
        // wrapper may touch it, so the test gives it back itself at the end.
        id h = Declares::AllocInit(QStringLiteral("NSObject"), false);
        {
            Probe borrowed(h);
            Probe converted = h;
            QCOMPARE(converted.Handle(), h);
        }
        QCOMPARE(ReleasesSent(h), 0L);
        QCOMPARE(RetainsSent(h), 0L);
        QVERIFY(IsAlive(h));
        send<void()>(h, "release");
    }

    // The count goes from 1 to 2 with the first Retain and stays there with the second. The
    // wrapper's destructor takes it to 1 and the test's own release to 0. If the second call also
    // sent a retain, the object would still be alive at the end.
    void retainTwiceRetainsOnce() {
        id h = Declares::AllocInit(QStringLiteral("NSObject"), false);
        {
            Probe p(h);
            p.Retain();
            p.Retain();
            QCOMPARE(RetainsSent(h), 1L);
        }
        QCOMPARE(ReleasesSent(h), 1L);
        QVERIFY(IsAlive(h));
        send<void()>(h, "release");
        QVERIFY(!IsAlive(h));
    }

    // The wrapper's ownership has to change together with its handle. The first object is released
    // at once, inside SetObject, while the new one is only borrowed. If the wrapper still counted
    // itself as owner, its destructor would use up the reference that the test releases in its
    // last line.
    void setObjectReleasesTheOwnedAndBorrowsTheNew() {
        id other = Declares::AllocInit(QStringLiteral("NSObject"), false);
        id first = nullptr;
        {
            Probe p;
            first = p.Handle();
            p.SetObject(other);
            QVERIFY(!IsAlive(first));
            QCOMPARE(p.Handle(), other);
        }
        QCOMPARE(ReleasesSent(other), 0L);
        QVERIFY(IsAlive(other));
        send<void()>(other, "release");
    }

    void movingKeepsOneOwner() {
        id h = nullptr;
        {
            Apple::NSMutableDictionary a;
            h = a.Handle();
            // Both wrappers are destroyed at the end of the block, but only one release may
            // arrive. This depends on the move leaving the source with a null handle, which is why
            // a is checked after it was moved from.
            Apple::NSMutableDictionary b(std::move(a));
            QCOMPARE(b.Handle(), h);
            QCOMPARE(a.Handle(), nullptr);
        }
        QCOMPARE(ReleasesSent(h), 1L);
        QVERIFY(!IsAlive(h));
    }

    void classNameNamesThePlatformClass() {
        ArrayProbe a;
        QCOMPARE(a.ClassName(), QStringLiteral("NSMutableArray"));
        // The first check asks the wrapper for its name, this one asks the runtime about the
        // object behind the handle, so a wrapper that creates an object of another class is
        // noticed.
        QCOMPARE(QString::fromUtf8(objc::class_getName(objc::object_getClass(a.Handle()))), QStringLiteral("NSMutableArray"));
        Apple::NSError e;
        QCOMPARE(QString::fromUtf8(objc::class_getName(objc::object_getClass(e.Handle()))), QStringLiteral("NSError"));
    }

    void mutableCopyIsOwnedByTheCaller() {
        objc::AutoreleasePool pool;
        Apple::NSMutableDictionary d;
        d.Value(QStringLiteral("a"), QStringLiteral("b"));
        id copy = d.MutableCopy();
        QVERIFY(copy != d.Handle());
        QCOMPARE(objc::retainCount(copy), 1L);
        // Gives the copy another value for the same key. The original must still answer "b", which
        // shows that the two dictionaries do not share their entries.
        send<void(id, id)>(copy, "setObject:forKey:", objc::ToNSString(QStringLiteral("c")), objc::ToNSString(QStringLiteral("a")));
        QCOMPARE(objc::ToQString(send<id(id)>(d.Handle(), "objectForKey:", objc::ToNSString(QStringLiteral("a")))), QStringLiteral("b"));
        // The copy is not in the pool, so this one release destroys it while the pool is still
        // open.
        send<void()>(copy, "release");
        QVERIFY(!IsAlive(copy));
    }

    // ---- nil ----
    void nilHandleGivesEmptyAnswers() {
        // A wrapper around nil stays usable: numbers read as 0, texts and lists as empty, and
        // nothing is thrown. That includes StringAt(0), although an array with a count of 0 has no
        // such index.
        Apple::NSArray a = objc::id(nullptr);
        QCOMPARE(a.Handle(), nullptr);
        QCOMPARE(a.Count(), 0LL);
        QCOMPARE(a.StringAt(0), QString());
        Apple::NSError e = objc::id(nullptr);
        QCOMPARE(e.Code(), 0LL);
        QCOMPARE(e.LocalizedDescription(), QString());
        QVERIFY(e.LocalizedRecoveryOptions().isEmpty());
        Apple::NSURL u = objc::id(nullptr);
        QCOMPARE(u.Path(), QString());
        QCOMPARE(u.File().filePath(), QString());
    }

    void nilObjectsRaiseBeforeTheRuntime() {
        Apple::NSMutableArray a;
        Apple::NSMutableDictionary d;
        Apple::NSArray nilArray = objc::id(nullptr);
        const Apple::NSObject* none = nullptr;
        // Turned on after the wrappers above exist and cleared right away, so the trace holds only
        // messages sent from the rejected calls.
        SetTracing(true);
        ClearTrace();
        QVERIFY_THROWS_EXCEPTION(NilObjectException, a.Add(none));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, a.Add(nilArray));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, a.Add(objc::id(nullptr)));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, d.Value(QStringLiteral("k"), none));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, d.Value(QStringLiteral("k"), nilArray));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSURL{QFileInfo{}});
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Declares::ToNSURL(QFileInfo()));
        // The URL is refused by an exception even though the call has an error parameter; passing
        // no holder does not turn it into a plain false.
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSFileManager::SharedManager().RemoveItemAtURL(Apple::NSURL(objc::id(nullptr)), nullptr));
        SetTracing(false);
        // An exception alone is not enough, it has to come before the message goes out. The search
        // is for a part of the line, so "setObject:" also finds "setObject:forKey:".
        for (const auto& line : Trace()) QVERIFY2(line.find("addObject:") == std::string::npos && line.find("setObject:") == std::string::npos, line.c_str());
    }

    // ---- collections ----
    void arraysAndDictionariesStoreTheirValues() {
        objc::AutoreleasePool pool;
        Apple::NSMutableArray a;
        a.Add(QStringLiteral("one"));
        a.Add("zwei \u00e9");
        QCOMPARE(a.Count(), 2LL);
        QCOMPARE(a.StringAt(1), QStringLiteral("zwei \u00e9"));

        Apple::NSMutableDictionary d;
        d.Value(QStringLiteral("name"), QStringLiteral("first"));
        // The same key again replaces the first value, so the six Value calls leave five entries.
        d.Value(QStringLiteral("name"), QStringLiteral("second"));
        d.Value(QStringLiteral("get-task-allow"), true);
        d.Value(QStringLiteral("ArchiveVersion"), 2);
        // Larger than a 32-bit int can hold (2147483647), so the value comes back whole only if it
        // stays 64 bits wide all the way.
        d.Value(QStringLiteral("big"), 5000000000LL);
        d.Value(QStringLiteral("groups"), a);
        const auto get = [&](const char* k) { return send<id(id)>(d.Handle(), "objectForKey:", objc::ToNSString(QString::fromUtf8(k))); };
        QCOMPARE(send<objc::NSUInteger()>(d.Handle(), "count"), 5UL);
        QCOMPARE(objc::ToQString(get("name")), QStringLiteral("second"));
        // Asks for the kind rather than the exact class, because NSNumber is a class cluster and
        // its objects can be of a private subclass.
        QVERIFY(objc::isKindOfClass(get("get-task-allow"), objc::NSClassFromString("NSNumber")));
        QCOMPARE(send<bool()>(get("get-task-allow"), "boolValue"), true);
        QCOMPARE(send<objc::NSInteger()>(get("ArchiveVersion"), "integerValue"), 2L);
        QCOMPARE(send<long long()>(get("big"), "longLongValue"), 5000000000LL);
        // The same handle comes back, so the dictionary refers to the array itself and not to a
        // copy.
        QCOMPARE(get("groups"), a.Handle());
    }

    void numbersAndDatesAreBorrowed() {
        // The wrappers send no retain, so both objects live only as long as the pool. Code that
        // keeps such a handle beyond the pool has to retain it first.
        id n = nullptr, d = nullptr;
        {
            objc::AutoreleasePool pool;
            const Apple::NSNumber yes = Apple::NSNumber::NumberWithBoolean(true);
            n = yes.Handle();
            QCOMPARE(send<bool()>(n, "boolValue"), true);
            const Apple::NSDate now = Apple::NSDate::Date();
            d = now.Handle();
            const double t = send<double()>(d, "timeIntervalSince1970");
            // Both sides are seconds since 1970, the right one converted from milliseconds. The
            // clock is read twice, so a minute of difference is allowed; the check is about epoch
            // and unit, not precision.
            QVERIFY(qAbs(t - QDateTime::currentMSecsSinceEpoch() / 1000.0) < 60);
        }
        QCOMPARE(RetainsSent(n) + RetainsSent(d), 0L);
        QVERIFY(!IsAlive(n));
        QVERIFY(!IsAlive(d));
    }

    // ---- errors ----
    void errorWithDomainAndCode() {
        objc::AutoreleasePool pool;
        const Apple::NSError e = Apple::NSError::ErrorWithDomainAndCode(70, QStringLiteral("abc"));
        QCOMPARE(e.Domain(), QStringLiteral("NSCocoaErrorDomain"));
        QCOMPARE(e.Code(), 70LL);
        QCOMPARE(e.LocalizedDescription(), QStringLiteral("abc"));
        QCOMPARE(Declares::LocalizedDescription(e.Handle()), QStringLiteral("abc"));
    }

    void holderFollowsTheLastOperation() {
        objc::AutoreleasePool pool;
        auto fm = Apple::NSFileManager::SharedManager();
        const QString src = MakeFile(Work(QStringLiteral("holder/src.txt")));
        const QString dst = MakeFile(Work(QStringLiteral("holder/out/dst.txt")));

        Apple::NSError holder;
        // Kept to see what becomes of the object the holder was created with, once an operation
        // puts its own error there.
        const id emptyError = holder.Handle();
        QVERIFY(emptyError);
        // Copying onto an existing item fails with "file exists" and the platform's kind of text.
        QVERIFY(!fm.CopyItemAtPath(src, dst, &holder));
        QVERIFY(!IsAlive(emptyError));  // the holder's own empty error was released
        QCOMPARE(holder.Code(), 516LL);
        QCOMPARE(holder.Domain(), QStringLiteral("NSCocoaErrorDomain"));
        // The text names the source file and the destination's folder, "out", and not dst.txt.
        QCOMPARE(holder.LocalizedDescription(),
                 QStringLiteral("\u201Csrc.txt\u201D couldn\u2019t be copied to \u201Cout\u201D because an item with the same name already exists."));
        QCOMPARE(QFile(dst).size(), 1);

        // A success afterwards clears it.
        QVERIFY(fm.CopyItemAtPath(src, Work(QStringLiteral("holder/copy.txt")), &holder));
        // Success is told by a nil handle; Code then answers 0 as it does for any nil error.
        QCOMPARE(holder.Handle(), nullptr);
        QCOMPARE(holder.Code(), 0LL);
        Declares::ShowErrorDescription(holder.Handle());  // nil shows nothing (and does not block)

        // A nil holder drops the error.
        QVERIFY(!fm.RemoveItemAtPath(Work(QStringLiteral("holder/missing")), nullptr));
        QVERIFY(!fm.RemoveItemAtPath(Work(QStringLiteral("holder/missing")), &holder));
        // What a missing item reports depends on the operation: removing it gives 4, copying it
        // gives 260. Testing for one of the two values does not cover both.
        QCOMPARE(holder.Code(), 4LL);
        QVERIFY(!fm.CopyItemAtPath(Work(QStringLiteral("holder/missing")), Work(QStringLiteral("holder/x")), &holder));
        QCOMPARE(holder.Code(), 260LL);
    }

    void fileManagerOperations() {
        objc::AutoreleasePool pool;
        auto fm = Apple::NSFileManager::SharedManager();
        QCOMPARE(Apple::NSFileManager::SharedManager().Handle(), fm.Handle());
        Apple::NSError holder;

        const QString base = Work(QStringLiteral("ops"));
        QDir().mkpath(base);
        const Apple::NSURL deep = Apple::NSURL::URLWithPath(base + QStringLiteral("/Products/Applications"));
        // With false the call fails because the parent folder "Products" does not exist yet. The
        // same call with true creates both levels.
        QVERIFY(!fm.CreateDirectoryAtURL(deep, false, nullptr, &holder));
        QCOMPARE(holder.Code(), 4LL);
        QVERIFY(fm.CreateDirectoryAtURL(deep, true, nullptr, &holder));
        QCOMPARE(holder.Handle(), nullptr);
        QVERIFY(QFileInfo(base + QStringLiteral("/Products/Applications")).isDir());
        // Without the creation of parents, a folder that is already there is an error too, with
        // the code that copying onto an existing file gives.
        QVERIFY(!fm.CreateDirectoryAtURL(Apple::NSURL::URLWithPath(base + QStringLiteral("/Products")), false, nullptr, &holder));
        QCOMPARE(holder.Code(), 516LL);

        // Folders are copied whole and removed whole.
        MakeFile(base + QStringLiteral("/Products/Applications/My App.app/Info.plist"));
        const Apple::NSURL app = Apple::NSURL::URLWithPath(base + QStringLiteral("/Products/Applications/My App.app"));
        const Apple::NSURL copy = Apple::NSURL::URLWithPath(base + QStringLiteral("/Copy.app"));
        QVERIFY(fm.CopyItemAtURL(app, copy, &holder));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/Copy.app/Info.plist")));
        QVERIFY(fm.RemoveItemAtURL(Apple::NSURL(QFileInfo(base + QStringLiteral("/Products"))), &holder));
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/Products")));
        QVERIFY(!fm.IsUbiquitous(QFileInfo(base)));
    }

    // ---- URLs and paths ----
    void fileUrlsKeepTheirPaths_data() {
        // Names with a slash also need a subfolder, which MakeFile creates.
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("plain.txt");
        QTest::newRow("blanks") << QStringLiteral("with blanks/My File.mobileprovision");
        QTest::newRow("non-ascii") << QStringLiteral("Z\u00fcrich \u00c5/\u65e5\u672c.plist");
        // In URL text "#" starts a fragment and "?" a query. Unescaped, this path would end after
        // "100% ".
        QTest::newRow("percent and hash") << QStringLiteral("100% #1/a?b.txt");
    }
    void fileUrlsKeepTheirPaths() {
        QFETCH(QString, name);
        objc::AutoreleasePool pool;
        const QString path = MakeFile(Work(QStringLiteral("urls/") + name));
        // Braces are needed here: with parentheses the line would declare a function named url
        // that takes a QFileInfo.
        const Apple::NSURL url{QFileInfo(path)};
        QVERIFY(url.Handle());
        QCOMPARE(url.Path(), path);
        QCOMPARE(url.File().filePath(), path);
        QCOMPARE(url.LastPathComponent(), QFileInfo(path).fileName());
        QCOMPARE(url.URLByDeletingLastPathComponent().Path(), QFileInfo(path).path());
        // Taking the last component off and putting it back must give the same path, for example
        // "urls/plain.txt" to "urls" and back to "urls/plain.txt".
        QCOMPARE(url.URLByDeletingLastPathComponent().URLByAppendingPathComponent(QFileInfo(path).fileName()).Path(), path);
        QCOMPARE(Apple::NSURL::URLWithPath(path).Path(), path);
        // The file-scheme text is percent-encoded, so it is a valid URL for URLWithString.
        const id viaDeclares = Declares::ToNSURL(QFileInfo(path));
        QVERIFY(viaDeclares);
        QCOMPARE(Apple::NSURL(viaDeclares).Path(), path);
    }

    void urlTexts() {
        objc::AutoreleasePool pool;
        // A blank is not accepted in URL text and gives nil; the same address with %20 in its
        // place gives an object.
        QCOMPARE(Declares::URLWithString(QStringLiteral("file:///tmp/a b")), nullptr);
        QCOMPARE(Declares::URLWithString(QString()), nullptr);
        QVERIFY(Declares::URLWithString(QStringLiteral("file:///tmp/a%20b")));
        QCOMPARE(Apple::NSURL(QStringLiteral("not a url")).Handle(), nullptr);
        const QString folder = Work(QStringLiteral("u folder"));
        QDir().mkpath(folder);
        // The folder exists at this point, and the expected text closes with a slash for it. The
        // blank is encoded, so "u folder" becomes "u%20folder/".
        QCOMPARE(Apple::NSURL::FileURLPath(QFileInfo(folder)), QStringLiteral("file://") + QString(folder).replace(QLatin1Char(' '), QLatin1String("%20")) + QLatin1Char('/'));
        // The folder x is never created. The step back over it is resolved in the text, so
        // "/x/../y.txt" becomes "/y.txt". URLString answers a plain path here, with no scheme and
        // with the blank left as it is, unlike FileURLPath above.
        const Apple::NSURL dotted = Apple::NSURL::URLWithPath(folder + QStringLiteral("/x/../y.txt"));
        QCOMPARE(dotted.URLString(), folder + QStringLiteral("/y.txt"));
        const id bundleFile = Declares::URLByAppendingPathComponent(Declares::ToNSURL(QFileInfo(folder)), QStringLiteral("embedded.mobileprovision"));
        QCOMPARE(Apple::NSURL(bundleFile).Path(), folder + QStringLiteral("/embedded.mobileprovision"));
    }

    void stringByAppendingPathComponent_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        // One slash joins the two parts whether or not the base ends in one. An empty base gets
        // none, so the result stays a relative path.
        QTest::newRow("trailing slash") << QStringLiteral("/tmp/corvinet/") << QStringLiteral("/tmp/corvinet/archive-options.plist");
        QTest::newRow("no trailing slash") << QStringLiteral("/tmp/corvinet") << QStringLiteral("/tmp/corvinet/archive-options.plist");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/archive-options.plist");
        QTest::newRow("empty") << QString() << QStringLiteral("archive-options.plist");
    }
    void stringByAppendingPathComponent() {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        objc::AutoreleasePool pool;
        QCOMPARE(Declares::StringByAppendingPathComponent(base, QStringLiteral("archive-options.plist")), expected);
    }

    void temporaryFolders() {
        objc::AutoreleasePool pool;
        // This text ends in a slash, while the path of TemporaryDirectory does not. Joining a name
        // by hand would double the slash for one of them, which the next check shows the helper
        // avoids.
        QCOMPARE(Declares::NSTemporaryDirectory(), Core::PrivateTempDir() + QLatin1Char('/'));
        QCOMPARE(Apple::NSFileManager::TemporaryDirectory().Path(), Core::PrivateTempDir());
        QCOMPARE(Declares::StringByAppendingPathComponent(Declares::NSTemporaryDirectory(), QStringLiteral("archive-options.plist")),
                 Core::PrivateTempDir() + QStringLiteral("/archive-options.plist"));
        QCOMPARE(Apple::NSFileManager::UserHome().filePath(), Core::HomeDir());
    }

    void urlForDirectory() {
        objc::AutoreleasePool pool;
        using FM = Apple::NSFileManager;
        QCOMPARE(FM::URLForDirectory(5, 1).Path(), Core::LibraryDir());
        // Asking for the folder must not create it. It appears only once the last argument is
        // true, a few lines below.
        QVERIFY(!QFileInfo::exists(Core::LibraryDir()));
        // A reference file counts only for the item-replacement folder.
        const QString ref = MakeFile(Work(QStringLiteral("ref.plist")));
        QCOMPARE(FM::URLForDirectory(5, 1, QFileInfo(ref)).Path(), Core::LibraryDir());
        QCOMPARE(FM::URLForDirectory(5, 1, QFileInfo(), true).Path(), Core::LibraryDir());
        QVERIFY(QFileInfo(Core::LibraryDir()).isDir());
        // This folder exists as soon as it is answered, although its creation was not asked for.
        const QString replacement = FM::URLForDirectory(99, 1, QFileInfo(ref)).Path();
        QVERIFY(replacement.startsWith(Core::PrivateTempDir() + QLatin1Char('/')));
        QVERIFY(QFileInfo(replacement).isDir());
        // Without a reference there is no reference URL, and the platform answers no folder.
        try {
            // Written out as try and catch because the exception's message and number are checked
            // as well, not just its type.
            FM::URLForDirectory(99, 1);
            QFAIL("no exception");
        } catch (const RuntimeException& e) {
            QVERIFY(!e.Message().isEmpty());
            QVERIFY(e.ErrorNumber() != 0);
        }
        // The two numbers count as a pair: 5 with 1 answers the library folder, 5 with 8 raises.
        QVERIFY_THROWS_EXCEPTION(RuntimeException, FM::URLForDirectory(5, 8));
    }

    void allocInitCounts() {
        id plain = Declares::AllocInit(QStringLiteral("NSDictionary"), false);
        QCOMPARE(objc::retainCount(plain), 1L);
        send<void()>(plain, "release");
        QVERIFY(!IsAlive(plain));

        // True adds a second reference, so it takes two releases, from 2 to 1 to 0, to destroy the
        // object.
        id kept = Declares::AllocInit(QStringLiteral("NSDictionary"), true);
        send<void()>(kept, "release");
        QVERIFY(IsAlive(kept));
        send<void()>(kept, "release");
        QVERIFY(!IsAlive(kept));

        // An unknown class gives nil instead of an exception, even when the extra reference is
        // asked for.
        QCOMPARE(Declares::AllocInit(QStringLiteral("NoSuchClassHere"), true), nullptr);
        QCOMPARE(Declares::NSClassFromString(QStringLiteral("NoSuchClassHere")), nullptr);
        QCOMPARE(Declares::NSClassFromString(QStringLiteral("NSURL")), objc::NSClassFromString("NSURL"));
    }
};

// The test class is declared in a source file, so its meta-object code comes from the moc include
// that follows and has to stay.
CVT_TEST_MAIN(TestPlatformWrappers)
#include "tst_platform_wrappers.moc"
