/*
 * Exercises the objc layer from C++: messages sent by selector string, reference counts,
 * autorelease pools, classes built at run time, blocks, and a few system objects such as process
 * info, fonts and dictionaries. The caller of send states the method's signature as a template
 * argument, and a mismatch raises at the call. Lifetimes are observed through objc::testing, whose
 * counters are shared state that init resets before each test. Objects from NewObject belong to
 * the test and are released by hand, while those from ToNSString or factory methods are left to an
 * AutoreleasePool or to the pool of the running event.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "core/Paths.h"
#include "objc/Runtime.h"
#include "platform/standin/Fonts.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QFontDatabase>
#include <QTimer>

#include <vector>

#include <pwd.h>
#include <unistd.h>

using objc::id;
using objc::send;

namespace {
// The result carries one reference that the caller must release. An unknown class name yields
// null, not an exception, because the lookup answers null and messages to null answer null in
// turn.
id NewObject(const char* cls) {
    return send<id()>(send<id()>(objc::NSClassFromString(cls), "alloc"), "init");
}
// Callers open an AutoreleasePool first and do not release the result.
id Str(const char* s) {
    return objc::ToNSString(QString::fromUtf8(s));
}
}  // namespace

class TestObjcRuntime : public QObject {
    Q_OBJECT

private slots:
    // Without an argument the reset also leaves counting switched on, which the tests reading
    // RetainsSent and ReleasesSent depend on.
    void init() {
        objc::testing::ResetCounters();
    }

    void messageToNilAnswersNothing() {
        QCOMPARE(send<id()>(nullptr, "description"), nullptr);
        QCOMPARE(send<bool()>(nullptr, "boolValue"), false);
        QCOMPARE(send<objc::NSUInteger()>(nullptr, "count"), 0UL);
        QCOMPARE(send<double()>(nullptr, "doubleValue"), 0.0);
        // Struct results are zeroed as well, so a field can be read from the answer of a null
        // receiver.
        QCOMPARE(send<objc::NSOperatingSystemVersion()>(nullptr, "operatingSystemVersion").majorVersion, 0L);
        send<void()>(nullptr, "release");
        QCOMPARE(objc::ToQString(nullptr), QString());
        QVERIFY(objc::ToQString(nullptr).isEmpty());
    }

    void wrongSignatureOrUnknownSelectorRaises() {
        objc::AutoreleasePool pool;
        id s = Str("abc");
        // The correct call comes first to show that the selector exists; the next two failures can
        // then only come from the wrong return type and the extra argument.
        QCOMPARE(send<objc::NSUInteger()>(s, "length"), 3UL);
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<int()>(s, "length"));
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<objc::NSUInteger(id)>(s, "length", s));
        try {
            send<void()>(s, "frobnicate");
            QFAIL("no exception");
        } catch (const ObjC::ObjCException& e) {
            // The leading minus marks an instance method, and the text names both the receiver's
            // class and the selector.
            QVERIFY(e.Message().contains(QLatin1String("-[NSString frobnicate]")));
            QVERIFY(e.Message().contains(QLatin1String("unrecognized selector")));
        }
        // Class messages are looked up in the metaclass: an instance method is not a class method.
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<objc::NSUInteger()>(objc::NSClassFromString("NSString"), "length"));
    }

    void referenceCountsFreeAtZero() {
        // The count runs 1 after init, 2 after retain, 1 after the first release and 0 after the
        // second, which frees the object.
        id o = NewObject("NSObject");
        QVERIFY(objc::testing::IsAlive(o));
        QCOMPARE(objc::retainCount(o), 1L);
        QCOMPARE(send<id()>(o, "retain"), o);
        QCOMPARE(objc::retainCount(o), 2L);
        send<void()>(o, "release");
        QVERIFY(objc::testing::IsAlive(o));
        send<void()>(o, "release");
        QVERIFY(!objc::testing::IsAlive(o));
        // The reference that comes from alloc is not a sent retain, so one retain stands against
        // two releases. The address serves as a lookup key here, as the object is already gone.
        QCOMPARE(objc::testing::RetainsSent(o), 1L);
        QCOMPARE(objc::testing::ReleasesSent(o), 2L);
    }

    // The counts remember freed objects, so a run that does not count must keep none of them.
    void objectsAreCountedOnlyWhenAsked() {
        // Sends one retain and two releases to each of 200 objects, so all of them are freed on
        // return. The pointer it returns is dangling and may be used to query the counters, not to
        // send messages.
        const auto churn = [] {
            std::vector<id> kept;
            for (int i = 0; i < 200; ++i) {
                id o = NewObject("NSObject");
                send<id()>(o, "retain");
                send<void()>(o, "release");
                kept.push_back(o);  // all alive at once, so each has its own address
            }
            for (id o : kept) send<void()>(o, "release");
            return kept.back();
        };
        objc::testing::ResetCounters(false);
        id last = churn();
        QCOMPARE(objc::testing::CountedObjects(), size_t(0));
        QCOMPARE(objc::testing::ReleasesSent(last), 0L);

        objc::testing::ResetCounters();
        last = churn();
        // Counts are kept by address, so this figure relies on the 200 objects having been alive
        // together.
        QCOMPARE(objc::testing::CountedObjects(), size_t(200));
        QCOMPARE(objc::testing::ReleasesSent(last), 2L);
    }

    void containersKeepTheirElements() {
        id array = NewObject("NSMutableArray");
        id element = NewObject("NSObject");
        send<void(id)>(array, "addObject:", element);
        // The array took its own reference in addObject:, so giving up the test's reference leaves
        // the element alive until the array is released.
        send<void()>(element, "release");
        QVERIFY(objc::testing::IsAlive(element));
        QCOMPARE(send<id(objc::NSUInteger)>(array, "objectAtIndex:", 0UL), element);
        // The array holds one element, so index 1 is the first one past its end.
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<id(objc::NSUInteger)>(array, "objectAtIndex:", 1UL));
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<void(id)>(array, "addObject:", nullptr));
        send<void()>(array, "release");
        QVERIFY(!objc::testing::IsAlive(element));

        // An immutable array does not take new elements.
        id fixed = NewObject("NSArray");
        // The array passes itself to have an argument that is not nil; the refusal then cannot be
        // the nil check seen above.
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<void(id)>(fixed, "addObject:", fixed));
        send<void()>(fixed, "release");
    }

    void scopedPoolReleasesBorrowedObjects() {
        // Declared outside the block so that the address can still be looked up after the pool has
        // gone.
        id number = nullptr;
        {
            objc::AutoreleasePool pool;
            number = send<id(bool)>(objc::NSClassFromString("NSNumber"), "numberWithBool:", true);
            QVERIFY(objc::testing::IsAlive(number));
            QCOMPARE(send<bool()>(number, "boolValue"), true);
        }
        QVERIFY(!objc::testing::IsAlive(number));
    }

    void eventPoolDrainsAfterTheEvent() {
        QEventLoop loop;
        id number = nullptr;
        // Both flags start at the value that fails the test, so an event or a hook that did not
        // run cannot pass unnoticed.
        bool aliveInEvent = false;
        bool aliveAfter = true;
        QTimer::singleShot(0, [&] {
            // No AutoreleasePool is opened here: the number goes to the pool that the runtime
            // drains around events.
            number = send<id(objc::NSInteger)>(objc::NSClassFromString("NSNumber"), "numberWithInteger:", 7L);
            aliveInEvent = objc::testing::IsAlive(number);
            // Connected after the runtime's own hook, so it sees the pool already drained.
            auto* dispatcher = QAbstractEventDispatcher::instance();
            // The lambda has to disconnect itself, but its connection handle exists only once
            // connect has returned. The shared pointer is captured before that and filled
            // afterwards.
            auto conn = std::make_shared<QMetaObject::Connection>();
            *conn = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&, conn] {
                aliveAfter = objc::testing::IsAlive(number);
                // Disconnecting at the first signal keeps the lambda from running again after the
                // locals it refers to are gone.
                disconnect(*conn);
                loop.quit();
            });
        });
        loop.exec();
        QVERIFY(aliveInEvent);
        QVERIFY(!aliveAfter);
    }

    void classPairsAndProtocols() {
        objc::Class super = objc::NSClassFromString("NSObject");
        // Creating a class takes two steps. Allocation already claims the name, so a second
        // allocation answers null, but lookup by name finds the class only after registration.
        // Names of existing classes, such as NSObject, are refused in the same way.
        objc::Class cls = objc::objc_allocateClassPair(super, "panelDelegate4711", 0);
        QVERIFY(cls);
        QCOMPARE(objc::objc_allocateClassPair(super, "panelDelegate4711", 0), nullptr);
        QCOMPARE(objc::NSClassFromString("panelDelegate4711"), nullptr);  // not registered yet
        objc::objc_registerClassPair(cls);
        QCOMPARE(objc::NSClassFromString(QStringLiteral("panelDelegate4711")), cls);
        QCOMPARE(objc::objc_allocateClassPair(super, "NSObject", 0), nullptr);

        objc::Protocol* p = objc::objc_getProtocol("NSOpenSavePanelDelegate");
        QVERIFY(p);
        // The result tells whether the protocol was newly added: true the first time, false for a
        // repeat and false for an unknown protocol.
        QVERIFY(objc::class_addProtocol(cls, p));
        QVERIFY(!objc::class_addProtocol(cls, p));
        QVERIFY(!objc::class_addProtocol(cls, objc::objc_getProtocol("NoSuchProtocolAnywhere")));
        QVERIFY(objc::class_conformsToProtocol(cls, p));

        // Instances inherit NSObject's methods; the class object answers them too.
        id o = send<id()>(send<id()>(cls, "alloc"), "init");
        QCOMPARE(send<objc::Class()>(o, "class"), cls);
        QVERIFY(send<bool(objc::Protocol*)>(o, "conformsToProtocol:", p));
        send<void()>(o, "release");
        QVERIFY(!objc::testing::IsAlive(o));

        // A class without a superclass is a root class.
        objc::Class root = objc::objc_allocateClassPair(nullptr, "RootOfItsOwn", 0);
        QVERIFY(root);
        QCOMPARE(objc::class_getSuperclass(root), nullptr);
    }

    void blocksAreCountedCallables() {
        objc::AutoreleasePool pool;
        long got = 0;
        // The block stores into got by reference, so it must not be invoked after this function
        // returns.
        id block = objc::MakeBlock<void(long)>([&](long code) { got = code; });
        // Copying answers the same object with one more reference, which is why the count is 2 and
        // the test releases kept at the end. The pool accounts for the first reference.
        id kept = send<id()>(block, "copy");
        QCOMPARE(kept, block);
        QCOMPARE(objc::retainCount(block), 2L);
        objc::InvokeBlock<void(long)>(kept, 1001L);
        QCOMPARE(got, 1001L);
        // Block signatures are matched exactly: an int is refused where a long is declared,
        // although C++ would convert it.
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, objc::InvokeBlock<void(int)>(kept, 1));
        // Invoking a null block does nothing; got would be 5 otherwise.
        objc::InvokeBlock<void(long)>(nullptr, 5L);
        QCOMPARE(got, 1001L);
        QCOMPARE(objc::InvokeBlock<int(int)>(objc::MakeBlock<int(int)>([](int x) { return x * 2; }), 21), 42);
        send<void()>(kept, "release");
    }

    void traceRecordsMessages() {
        objc::AutoreleasePool pool;
        // Cleared before tracing starts and switched off before the trace is read, so the record
        // covers just the three sends between. The checks search for entries and do not fix their
        // order or number.
        objc::testing::ClearTrace();
        objc::testing::SetTracing(true);
        id n = send<id(bool)>(objc::NSClassFromString("NSNumber"), "numberWithBool:", false);
        send<bool()>(n, "boolValue");
        send<void()>(nullptr, "release");
        objc::testing::SetTracing(false);
        const auto trace = objc::testing::Trace();
        QVERIFY(std::find(trace.begin(), trace.end(), "+[NSNumber numberWithBool:]") != trace.end());
        QVERIFY(std::find(trace.begin(), trace.end(), "-[NSNumber boolValue]") != trace.end());
        QVERIFY(std::find(trace.begin(), trace.end(), "-[nil release]") != trace.end());
    }

    void processInfo() {
        objc::AutoreleasePool pool;
        id info = send<id()>(objc::NSClassFromString("NSProcessInfo"), "processInfo");
        QCOMPARE(send<id()>(objc::NSClassFromString("NSProcessInfo"), "processInfo"), info);
        objc::testing::SetSystemVersion({10, 15, 7});
        auto v = send<objc::NSOperatingSystemVersion()>(info, "operatingSystemVersion");
        QCOMPARE(v.majorVersion, 10L);
        QCOMPARE(v.patchVersion, 7L);
        // The same info object must answer the new version, so it may not keep the one it reported
        // first.
        objc::testing::SetSystemVersion({14, 2, 0});
        QCOMPARE(send<objc::NSOperatingSystemVersion()>(info, "operatingSystemVersion").majorVersion, 14L);

        const passwd* pw = ::getpwuid(::getuid());
        QVERIFY(pw);
        // The gecos field is a comma-separated list that starts with the full name: "Full
        // Name,Room 4" gives "Full Name". An account without one falls back to its login name.
        QString expected = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (expected.isEmpty()) expected = QString::fromLocal8Bit(pw->pw_name);
        QCOMPARE(objc::ToQString(send<id()>(info, "fullUserName")), expected);
    }

    void monospacedFont() {
        objc::AutoreleasePool pool;
        id font = send<id(objc::CGFloat, objc::CGFloat)>(objc::NSClassFromString("NSFont"),
                                                          "monospacedSystemFontOfSize:weight:", 11.0, 0.0);
        QVERIFY(font);
        QCOMPARE(send<objc::CGFloat()>(font, "pointSize"), 11.0);
        const QFont q = objc::standin::QFontFromNSFont(font);
        // The family is compared with Qt's own fixed font, not with a fixed name, because it
        // depends on the machine.
        QCOMPARE(q.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QCOMPARE(q.weight(), QFont::Normal);
        // Weights are fractions on this scale: 0.0 comes out as Normal above, and 0.4 must come
        // out as Bold.
        id bold = send<id(objc::CGFloat, objc::CGFloat)>(objc::NSClassFromString("NSFont"),
                                                          "monospacedSystemFontOfSize:weight:", 11.0, 0.4);
        QCOMPARE(objc::standin::QFontFromNSFont(bold).weight(), QFont::Bold);
    }

    void temporaryFolderIsThePrivateOne() {
        objc::AutoreleasePool pool;
        const QString dir = objc::ToQString(objc::NSTemporaryDirectory());
        // The function's result ends in a slash, while the path of the file manager's URL below
        // does not.
        QCOMPARE(dir, Core::PrivateTempDir() + QLatin1Char('/'));
        id fm = send<id()>(objc::NSClassFromString("NSFileManager"), "defaultManager");
        id url = send<id()>(fm, "temporaryDirectory");
        QCOMPARE(objc::ToQString(send<id()>(url, "path")), Core::PrivateTempDir());
    }

    void dictionariesRefuseNil() {
        objc::AutoreleasePool pool;
        id d = NewObject("NSMutableDictionary");
        QVERIFY_THROWS_EXCEPTION(ObjC::ObjCException, send<void(id, id)>(d, "setObject:forKey:", nullptr, Str("k")));
        send<void(id, id)>(d, "setObject:forKey:", Str("v"), Str("k"));
        // The key comes from a separate Str call each time. A count of 1 shows that equal text is
        // the same key and that the second value replaced the first.
        send<void(id, id)>(d, "setObject:forKey:", Str("w"), Str("k"));
        QCOMPARE(send<objc::NSUInteger()>(d, "count"), 1UL);
        QCOMPARE(objc::ToQString(send<id(id)>(d, "objectForKey:", Str("k"))), QStringLiteral("w"));
        // Unlike setObject:forKey:, which raises on nil, setValue:forKey: with nil removes the
        // entry, so the count falls from 1 to 0.
        send<void(id, id)>(d, "setValue:forKey:", nullptr, Str("k"));
        QCOMPARE(send<objc::NSUInteger()>(d, "count"), 0UL);
        send<void()>(d, "release");
    }
};

CVT_TEST_MAIN(TestObjcRuntime)
#include "tst_objc_runtime.moc"
