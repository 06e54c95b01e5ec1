/*
 * Checks the four file types that FileTypeGroup1 puts into FileType's shared registry, first their
 * absence before start-up, then their fields against one table row per type. The registry belongs
 * to the process, so the slots rely on Qt Test running them in the order of declaration: the first
 * one must find it empty and then fills it for the table test, which does no start-up of its own.
 */
#include "TestMain.h"

#include "shell/FileTypeGroup1.h"

#include <functional>

using Accessor = std::function<std::shared_ptr<FileType>()>;
Q_DECLARE_METATYPE(Accessor)

class TestFileTypes : public QObject {
    Q_OBJECT

private slots:
    void emptyBeforeStartUp() {
        QVERIFY(!FileTypeGroup1::P8CertFile());
        QVERIFY(FileType::Registered().empty());
        FileTypeGroup1::_Initialize();
        FileTypeGroup1::_Initialize();  // a type is registered once
        QCOMPARE(FileType::Registered().size(), std::size_t(4));
        // Index 2 pins the order of registration and not just the membership: Application has to
        // come third.
        QCOMPARE(FileType::Registered()[2], FileTypeGroup1::Application());
    }

    void typesMatchTheirRows_data() {
        QTest::addColumn<Accessor>("accessor");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("uti");
        QTest::addColumn<QString>("conformsTo");
        QTest::addColumn<QString>("filter");
        // Rows carry the accessor and not its result, so that the test itself can call it twice.
        QTest::newRow("p8") << Accessor(FileTypeGroup1::P8CertFile) << "p8 Certificate File" << ".p8" << "public.item"
                            << "public.item, public.data" << "p8 Certificate File (*.p8)";
        QTest::newRow("csr") << Accessor(FileTypeGroup1::CertSigningRequest) << "certSigningRequest" << ".certSigningRequest"
                             << "" << "public.item, dyn.ah62d4rv4ge80g3pwsv30w35srf1gs6xfsf40n65y, public.data"
                             << "certSigningRequest (*.certSigningRequest)";
        QTest::newRow("app") << Accessor(FileTypeGroup1::Application) << "Application" << ".app"
                             << "com.apple.application-bundle"
                             << "com.apple.application, public.executable, com.apple.localizable-name-bundle, "
                                "com.apple.bundle, public.directory, public.item, com.apple.package"
                             << "Application (*.app)";
        QTest::newRow("plist") << Accessor(FileTypeGroup1::PropertyList) << "Property List" << ".plist" << ""
                               << "public.data" << "Property List (*.plist)";
    }
    void typesMatchTheirRows() {
        QFETCH(Accessor, accessor);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, uti);
        QFETCH(QString, conformsTo);
        QFETCH(QString, filter);
        const auto type = accessor();
        QVERIFY(type);
        // Compares pointers: a second call must hand out the same object, not an equal copy.
        QCOMPARE(accessor(), type);
        QCOMPARE(type->Name, name);
        QCOMPARE(type->Extensions, QStringList{extension});
        QCOMPARE(type->UTI, uti);
        QCOMPARE(type->ConformsTo, conformsTo);
        QVERIFY(type->Imported);
        QVERIFY(type->MacType.isEmpty() && type->MacCreator.isEmpty() && type->MIMEType.isEmpty());
        QCOMPARE(type->NameFilter(), filter);
        // Lookup by name has to ignore case: "APPLICATION" must find the type named "Application".
        QCOMPARE(FileType::RegisteredByName(name.toUpper()), type);
    }
};

CVT_TEST_MAIN(TestFileTypes)
#include "tst_filetypes.moc"
