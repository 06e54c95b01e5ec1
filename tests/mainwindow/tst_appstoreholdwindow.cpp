// The loading sheet: its lines, its place on its window, and that only the program closes it.

#include "TestMain.h"

#include "mainwindow/AppStoreHoldWindow.h"

#include <QLabel>
#include <QPointer>

// Adds items to the sheet and reads them back, checks a line's text on its own, then opens the
// sheet over a shown window to check its layout and how it ends. The first test runs once per row
// of its data slot. In the last one order matters: the refusals to close are checked while the
// sheet is open, before CloseSheet ends it.
class TestAppStoreHoldWindow : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing yet") << QStringList{} << QStringList{};
        QTest::newRow("twice the same") << QStringList{"Devices", "Devices"} << QStringList{"Devices"};
        // The first spelling stays; a later one that differs in letter case adds no line.
        QTest::newRow("other letter case") << QStringList{"Devices", "devices"} << QStringList{"Devices"};
        QTest::newRow("arrival order") << QStringList{"Certificates", "Identifiers", "Profiles"}
                                       << QStringList{"Certificates", "Identifiers", "Profiles"};
    }

    void lines() {
        QFETCH(QStringList, added);
        QFETCH(QStringList, shown);
        QWidget window;
        auto* sheet = new AppStoreHoldWindow(&window);
        for (const QString& name : added) sheet->AddCompletedItem(name);
        QCOMPARE(sheet->CompletedItems(), shown);
        // Deleting the sheet first takes it out of the window's children, so the window does not
        // delete it again.
        delete sheet;
    }

    void lineText() {
        QCOMPARE(AppStoreHoldWindow::LineText(QStringLiteral("Devices")), QStringLiteral("\u2714\uFE0E Devices"));
        // Sizes count UTF-16 units: the check mark, its variation selector and the space are 3,
        // the name 7.
        QCOMPARE(AppStoreHoldWindow::LineText(QStringLiteral("Devices")).size(), 3 + 7);
    }

    void sheetOfItsWindow() {
        QWidget window;
        window.resize(800, 600);
        window.show();
        QPointer<AppStoreHoldWindow> sheet = new AppStoreHoldWindow(&window);
        sheet->open();
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->size(), QSize(600, 164));
        QVERIFY(!sheet->windowTitle().isEmpty());
        QVERIFY(!sheet->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        const auto* label = sheet->findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Loading data from your Developer account..."));
        QCOMPARE(label->geometry(), QRect(20, 20, 560, 20));
        QCOMPARE(sheet->findChild<QWidget*>(QStringLiteral("Canvas1"))->geometry(), QRect(164, 52, 271, 100));

        // Neither the window frame nor Escape closes it.
        QVERIFY(!sheet->close());
        sheet->reject();
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(sheet && sheet->isVisible());

        sheet->CloseSheet();
        // The QPointer turns null once the sheet is destroyed; waiting runs the event loop, so a
        // deferred deletion passes too.
        QTRY_VERIFY(!sheet);
    }
};

CVT_TEST_MAIN(TestAppStoreHoldWindow)
#include "tst_appstoreholdwindow.moc"
