/*
 * Exercises ObjC::ObjCClass, which makes a runtime class from a name and a superclass name and
 * then adds protocols to it. The tests look the result up again through the objc functions, not
 * only through the builder. A class stays registered after its builder is gone, so each builder
 * that is meant to succeed has a class name of its own.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "platform/ObjCClass.h"

class TestObjCClass : public QObject {
    Q_OBJECT

private slots:
    void builtClassOutlivesItsBuilder() {
        objc::Class made = nullptr;
        {
            ObjC::ObjCClass builder(QStringLiteral("builtOnce"), QStringLiteral("NSObject"), 0);
            made = builder.Handle();
            // The protocol is added after the handle was taken, so the conformance check below
            // also shows that the handle is the class the builder keeps changing.
            builder.AddProtocol(QStringLiteral("NSOpenSavePanelDelegate"));
        }
        QCOMPARE(objc::NSClassFromString("builtOnce"), made);
        QCOMPARE(objc::class_getSuperclass(made), objc::NSClassFromString("NSObject"));
        QVERIFY(objc::class_conformsToProtocol(made, objc::objc_getProtocol("NSOpenSavePanelDelegate")));
    }

    void duplicateNameIsRefused() {
        ObjC::ObjCClass first(QStringLiteral("takenName"), QStringLiteral("NSObject"), 0);
        try {
            ObjC::ObjCClass second(QStringLiteral("takenName"), QStringLiteral("NSObject"), 0);
            QFAIL("the second class was made");
        } catch (const RuntimeException& e) {
            // The base type is caught so that an exception of another kind fails here, where the
            // cast of the pointer gives null.
            QVERIFY(dynamic_cast<const ObjC::ObjCException*>(&e));
            QCOMPARE(e.Message(), QStringLiteral("The class object was not created"));
            QCOMPARE(e.ErrorNumber(), 0LL);
        }
        QCOMPARE(objc::NSClassFromString("takenName"), first.Handle());
    }

    void unknownSuperclassMakesARootClass() {
        // A superclass name that is not found is no error: the class is made without a superclass.
        ObjC::ObjCClass builder(QStringLiteral("rootOfItsOwn"), QStringLiteral("NoSuchClass"), 0);
        QVERIFY(builder.Handle());
        QVERIFY(!objc::class_getSuperclass(builder.Handle()));
    }

    void protocolThatCannotBeAdded_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QStringList>("protocols");  // the last one fails
        QTest::newRow("adopted twice") << "twiceAdopted"
                                       << QStringList({"NSOpenSavePanelDelegate", "NSOpenSavePanelDelegate"});
        QTest::newRow("unknown") << "unknownProtocol" << QStringList({"NoSuchProtocol"});
        QTest::newRow("empty name") << "emptyProtocol" << QStringList({""});
    }

    void protocolThatCannotBeAdded() {
        QFETCH(QString, className);
        QFETCH(QStringList, protocols);
        ObjC::ObjCClass builder(className, QStringLiteral("NSObject"), 0);
        // Adds all but the last; a list of one entry skips the loop.
        for (int i = 0; i + 1 < protocols.size(); ++i)
            builder.AddProtocol(protocols[i]);
        try {
            builder.AddProtocol(protocols.last());
            QFAIL("the protocol was added");
        } catch (const ObjC::ObjCException& e) {
            // The text quotes the literal ObjCClass, not the class name of the row.
            QCOMPARE(e.Message(),
                     QStringLiteral("The protocol \"%1\" could not be added to \"ObjCClass\"").arg(protocols.last()));
        }
    }
};

CVT_TEST_MAIN(TestObjCClass)
#include "tst_objcclass.moc"
