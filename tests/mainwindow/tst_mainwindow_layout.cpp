// The main window's layout pass: the two forms (with and without stored credentials) at several
// window sizes, the controls' visibility and enabled states, and the keyboard order.

#include "MainWindowTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestMain.h"

#include "platform/PaneSplitter.h"
#include "platform/RelatedItemsListbox.h"
#include "service/APILogin.h"
#include "shell/Prefs.h"

#include <QLabel>
#include <QMenuBar>
#include <QTreeView>

using namespace MainWindowTest;

namespace {

// Resizes the window so that its content area is w x h.
bool ResizeContent(MainWindow* window, int w, int h) {
    QWidget* content = window->centralWidget();
    const QSize extra = window->size() - content->size();
    window->resize(w + extra.width(), h + extra.height());
    return QTest::qWaitFor([&] { return content->size() == QSize(w, h); }, 5000);
}

QWidget* Control(MainWindow* window, const char* name) {
    return window->findChild<QWidget*>(QLatin1String(name));
}

}  // namespace

class TestMainWindowLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        ServiceTest::WithoutKeychain(TestSupport::TestRoot());
        Prefs::Load();
        InstallDesktop();
    }

    void geometry_data() {
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("team");
        QTest::addColumn<QSize>("size");
        // name -> (x, y, w, h); a null rectangle for a hidden control.
        QTest::addColumn<QList<QPair<QString, QRect>>>("expected");

        const QList<QPair<QString, QRect>> with800{
            {"CertList", {20, 20, 245, 274}},
            {"IdentifierList", {277, 20, 245, 274}},
            {"DeviceList", {534, 20, 245, 274}},
            {"HorizontalSplitterLeft", {265, 20, 12, 274}},
            {"HorizontalSplitterRight", {522, 20, 12, 274}},
            {"VerticalSplitter", {20, 294, 760, 12}},
            {"ProfileList", {20, 306, 760, 274}},
            {"MoreInfoLabel", {20, -50, 760, 20}}};
        const QList<QPair<QString, QRect>> with1000{
            {"CertList", {20, 20, 312, 324}},
            {"IdentifierList", {344, 20, 312, 324}},
            {"DeviceList", {668, 20, 312, 324}},
            {"HorizontalSplitterLeft", {332, 20, 12, 324}},
            {"HorizontalSplitterRight", {656, 20, 12, 324}},
            {"VerticalSplitter", {20, 344, 960, 12}},
            {"ProfileList", {20, 356, 960, 324}}};
        const QList<QPair<QString, QRect>> with601{
            {"CertList", {20, 20, 245, 274}},
            {"ProfileList", {20, 306, 760, 274}}};
        const QList<QPair<QString, QRect>> without800{
            {"MoreInfoLabel", {20, 20, 760, 20}},
            {"ProfileList", {20, 52, 760, 528}},
            {"CertList", {}}, {"IdentifierList", {}}, {"DeviceList", {}},
            {"VerticalSplitter", {}}, {"HorizontalSplitterLeft", {}}, {"HorizontalSplitterRight", {}}};
        const QList<QPair<QString, QRect>> without1000{
            {"MoreInfoLabel", {20, 20, 960, 20}},
            {"ProfileList", {20, 52, 960, 628}}};

        QTest::newRow("credentials, 800x600") << true << "TEAM1" << QSize(800, 600) << with800;
        QTest::newRow("credentials, 1000x700") << true << "TEAM1" << QSize(1000, 700) << with1000;
        QTest::newRow("credentials, height 601") << true << "TEAM1" << QSize(800, 601) << with601;
        QTest::newRow("credentials, no stored team") << true << "" << QSize(800, 600) << with800;
        QTest::newRow("no credentials, 800x600") << false << "" << QSize(800, 600) << without800;
        QTest::newRow("no credentials, 1000x700") << false << "" << QSize(1000, 700) << without1000;
        QTest::newRow("no credentials, a stored team") << false << "TEAM1" << QSize(800, 600) << without800;
    }

    void geometry() {
        QFETCH(bool, credentials);
        QFETCH(QString, team);
        QFETCH(QSize, size);
        using Expected = QList<QPair<QString, QRect>>;
        QFETCH(Expected, expected);

        // A team whose key is empty sends nothing to Apple, so the layout is all there is.
        Apple::APILogin::UpdateFromPrefs(
            credentials ? std::vector{ServiceTest::Team(QStringLiteral("TEAM1"), QStringLiteral("KEY1"),
                                                        QStringLiteral("ISSUER1"), QByteArray())}
                        : std::vector<std::shared_ptr<Apple::APILogin>>{});
        Prefs::SetValue(QStringLiteral("current_team_id"), team.toStdString());
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(window->centralWidget()->size(), QSize(800, 600));
        QVERIFY(ResizeContent(window.get(), size.width(), size.height()));

        for (const auto& [name, rect] : expected) {
            QWidget* control = Control(window.get(), name.toLatin1().constData());
            QVERIFY2(control, qPrintable(name));
            if (rect.isNull()) {
                QVERIFY2(control->isHidden(), qPrintable(name));
                continue;
            }
            QVERIFY2(!control->isHidden(), qPrintable(name));
            QCOMPARE(control->geometry(), rect);
        }
        for (const char* name : {"CertList", "IdentifierList", "DeviceList"})
            QCOMPARE(Control(window.get(), name)->isEnabled(), credentials);
        // The window cannot be made smaller than a content of 800 x 600.
        const QSize extra = window->size() - window->centralWidget()->size();
        window->resize(100, 100);
        QVERIFY(window->width() >= 800 + extra.width());
        QVERIFY(window->height() >= 600 + extra.height());
    }

    // Without credentials the related lists are emptied: only the keychain's list is refilled, and
    // it stays hidden and disabled.
    void withoutCredentialsTheListsStayEmpty() {
        Apple::APILogin::UpdateFromPrefs({});
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        QCOMPARE(window->IdentifierList()->model()->rowCount(), 0);
        QCOMPARE(window->DeviceList()->model()->rowCount(), 0);
        QVERIFY(!window->CertList()->isEnabled());
    }

    void keyboardOrder() {
        const std::unique_ptr<MainWindow> window = OpenWindow();
        QVERIFY(window);
        const QList<QWidget*> lists{window->IdentifierList(), window->DeviceList(), window->CertList(),
                                    window->ProfileList()};
        QList<QWidget*> order;
        QWidget* w = window->IdentifierList();
        do {
            if (lists.contains(w) && !order.contains(w)) order.append(w);
            w = w->nextInFocusChain();
        } while (w != window->IdentifierList());
        QCOMPARE(order, lists);
        for (const char* name : {"VerticalSplitter", "HorizontalSplitterLeft", "HorizontalSplitterRight"})
            QCOMPARE(Control(window.get(), name)->focusPolicy(), Qt::NoFocus);
    }
};

CVT_TEST_MAIN(TestMainWindowLayout)
#include "tst_mainwindow_layout.moc"
