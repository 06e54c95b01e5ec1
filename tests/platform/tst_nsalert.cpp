/*
 * Drives the alert wrapper with scripted button and key presses and checks its answers, its
 * lifetime and its texts, then the shadow placed under a view. A test queues the press first,
 * shows the alert, and gets the code either in a callback from a later event, when the alert is a
 * sheet on a window, or as the return value. Codes count up from 1000 in the order the buttons
 * were added. The main window is shared, so a test that opens a sheet there waits for it to go;
 * the scripted state is cleared before each test.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "platform/NSAlert.h"
#include "platform/NSRectExtensions.h"
#include "shell/Guard.h"
#include "platform/WidgetHandles.h"
#include "platform/standin/ScriptedModals.h"

#include <QMessageBox>
#include <QTreeView>

namespace {

// The main window's question: three buttons, the middle one destructive.
std::shared_ptr<Apple::NSAlert> RemoveQuestion() {
    // The answers are No 1000, Yes 1001 and Cancel 1002. The shared pointer lets a test drop its
    // reference while the sheet is still open and watch the lifetime through a weak one.
    auto alert = std::make_shared<Apple::NSAlert>();
    alert->SetMessageText(QStringLiteral("Do you also want to remove these items?"));
    alert->AddButtonWithTitle(QStringLiteral("No"));
    alert->AddButtonWithTitle(QStringLiteral("Yes")).SetHasDestructiveAction(true);
    alert->AddButtonWithTitle(QStringLiteral("Cancel"));
    return alert;
}

// A closed box can stay a child of the window for a while, so being found is not enough; only
// visibility counts.
bool AnyMessageBoxVisible(const QWidget& window) {
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            return true;
    return false;
}

}  // namespace

class TestNSAlert : public QObject {
    Q_OBJECT

    QWidget mWindow;

private slots:
    void initTestCase() {
        mWindow.resize(400, 300);
        mWindow.show();
    }

    // Qt Test calls this before each test function and each row of its table, so ShownAlerts()
    // holds only the alerts of the current run.
    void init() { objc::testing::ResetModals(); }

    void sheetAnswersInTheOrderAdded_data() {
        QTest::addColumn<int>("press");  // -1: Return
        QTest::addColumn<long long>("response");
        QTest::newRow("No") << 0 << 1000LL;
        QTest::newRow("Yes") << 1 << 1001LL;
        QTest::newRow("Cancel") << 2 << 1002LL;
        QTest::newRow("Return") << -1 << 1000LL;
    }

    void sheetAnswersInTheOrderAdded() {
        QFETCH(int, press);
        QFETCH(long long, response);
        if (press < 0)
            objc::testing::ScriptAlertReturn();
        else
            objc::testing::ScriptAlertButton(press);

        std::vector<long long> answers;
        bool openDuringCallback = false;
        auto alert = RemoveQuestion();
        std::weak_ptr<Apple::NSAlert> weak = alert;
        alert->ShowModal(&mWindow, [&](long long code) {
            answers.push_back(code);
            openDuringCallback = AnyMessageBoxVisible(mWindow);
        });
        alert.reset();  // the caller lets go at once
        // The open sheet must keep its own alert alive, since the caller has already dropped the
        // last outside reference.
        QVERIFY(!weak.expired());
        QVERIFY(answers.empty());  // answered in a later event

        QTRY_COMPARE(answers.size(), size_t(1));
        QCOMPARE(answers.front(), response);
        // The callback runs while the box is still on screen; it closes afterwards.
        QVERIFY(openDuringCallback);
        QTRY_VERIFY(!AnyMessageBoxVisible(mWindow));
        // Objects lent out during the event go when it ends.
        QTRY_VERIFY((objc::DrainEventPool(), weak.expired()));
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), size_t(1));

        QCOMPARE(objc::testing::ShownAlerts().size(), size_t(1));
        const objc::testing::ShownAlert& shown = objc::testing::ShownAlerts().front();
        QCOMPARE(shown.messageText, QStringLiteral("Do you also want to remove these items?"));
        QCOMPARE(shown.buttons, QStringList({"No", "Yes", "Cancel"}));
        QCOMPARE(shown.destructive, QStringList({"Yes"}));
        QCOMPARE(shown.defaultButton, QStringLiteral("No"));
        QVERIFY(shown.sheet);
    }

    // Closed without a button: answered once, like the button Escape presses, else like the last.
    void sheetClosedOtherwiseAnswersOnceAndLetsGo_data() {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("fromFrame");  // else closed by the program (reject)
        QTest::addColumn<long long>("response");
        QTest::newRow("frame, Cancel is Escape's") << QStringList{"No", "Yes", "Cancel"} << true << 1002LL;
        // Cancel is button 0 here, so the answer is 1000; taking the last button would give 1001.
        QTest::newRow("frame, Cancel first") << QStringList{"Cancel", "Remove"} << true << 1000LL;
        QTest::newRow("frame, one button") << QStringList{"OK"} << true << 1000LL;
        // QMessageBox ignores a close from its frame when it has no Escape button, so this case
        // uses reject(). The last of two buttons answers with 1000 + 1.
        QTest::newRow("rejected, no Escape button") << QStringList{"Keep", "Discard"} << false << 1001LL;
    }
    void sheetClosedOtherwiseAnswersOnceAndLetsGo() {
        QFETCH(QStringList, buttons);
        QFETCH(bool, fromFrame);
        QFETCH(long long, response);
        std::vector<long long> answers;
        auto alert = std::make_shared<Apple::NSAlert>();
        alert->SetMessageText(QStringLiteral("Question"));
        for (const QString& title : buttons)
            alert->AddButtonWithTitle(title);
        std::weak_ptr<Apple::NSAlert> weak = alert;
        alert->ShowModal(&mWindow, [&](long long code) { answers.push_back(code); });
        alert.reset();
        // No press is scripted, so the sheet stays open after ShowModal returns and can be found
        // among the window's children.
        QMessageBox* box = nullptr;
        for (QMessageBox* b : mWindow.findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        QVERIFY(box);
        if (fromFrame)
            box->close();
        else
            box->reject();
        QCOMPARE(answers, std::vector<long long>{response});
        QTRY_VERIFY((objc::DrainEventPool(), weak.expired()));
        QCoreApplication::processEvents();
        QCOMPARE(answers.size(), size_t(1));
        QVERIFY(!AnyMessageBoxVisible(mWindow));
    }

    // Destroying the window takes its sheet along. The question then has no answer: the callback
    // must stay uncalled, and the alert must still be released.
    void sheetOfAWindowThatGoesLetsGo() {
        auto window = std::make_unique<QWidget>();
        window->show();
        bool called = false;
        auto alert = RemoveQuestion();
        std::weak_ptr<Apple::NSAlert> weak = alert;
        alert->ShowModal(window.get(), [&](long long) { called = true; });
        alert.reset();
        window.reset();
        QTRY_VERIFY((objc::DrainEventPool(), weak.expired()));
        QVERIFY(!called);
    }

    void applicationModalFormReturnsTheAnswer() {
        // Must be queued first: this form blocks until there is an answer. Index 2 is Cancel,
        // hence 1002.
        objc::testing::ScriptAlertButton(2);
        auto alert = RemoveQuestion();
        QCOMPARE(alert->ShowModal(), 1002LL);
        QVERIFY(!objc::testing::ShownAlerts().front().sheet);
    }

    void nilWindowRaisesBeforeShowing() {
        auto alert = RemoveQuestion();
        bool called = false;
        QVERIFY_THROWS_EXCEPTION(NilObjectException, alert->ShowModal(nullptr, [&](long long) { called = true; }));
        QVERIFY(objc::testing::ShownAlerts().empty());
        QVERIFY_THROWS_EXCEPTION(NilObjectException, alert->SetAccessoryView(nullptr));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSAlert::FromNSError(nullptr));
    }

    // The callback runs from a later event, so its exception cannot reach the caller of ShowModal.
    // It must end in the unhandled handler, and the sheet must close all the same.
    void exceptionInTheCallbackTakesTheUnhandledPath() {
        QStringList reported;
        auto previous = Guard::SetUnhandledHandler(
            [&](const std::exception& e) { reported << QString::fromUtf8(e.what()); });
        objc::testing::ScriptAlertButton(1);
        auto alert = RemoveQuestion();
        alert->ShowModal(&mWindow, [](long long) { throw OutOfBoundsException(QStringLiteral("the callback failed")); });
        alert.reset();
        QTRY_COMPARE(reported, QStringList({"the callback failed"}));
        QTRY_VERIFY(!AnyMessageBoxVisible(mWindow));
        // The handler refers to the local list above, so the earlier one is put back before the
        // list goes out of scope.
        Guard::SetUnhandledHandler(previous);
    }

    void textsStyleAndButtons() {
        Apple::NSAlert alert;
        alert.SetMessageText(QStringLiteral("Main ü"));
        alert.SetInformativeText(QStringLiteral("Detail"));
        alert.SetStyle(Apple::NSAlert::Styles::Critical);
        alert.AddButtonWithTitle(QStringLiteral("OK"));
        alert.AddButtonWithTitle(QStringLiteral("Cancel"));
        QCOMPARE(alert.MessageText(), QStringLiteral("Main ü"));
        QCOMPARE(alert.InformativeText(), QStringLiteral("Detail"));
        QCOMPARE(alert.Style(), Apple::NSAlert::Styles::Critical);
        const Apple::NSArray buttons = alert.Buttons();
        QCOMPARE(buttons.Count(), 2LL);
        QCOMPARE(Apple::NSButton(objc::send<objc::id(objc::NSUInteger)>(buttons.Handle(), "objectAtIndex:", 1))
                     .Title(),
                 QStringLiteral("Cancel"));
    }

    // The first button takes Return and "Cancel" Escape unless the caller gives the keys to others.
    void keysPressTheButtonsTheyBelongTo_data() {
        QTest::addColumn<bool>("returnToCancel");
        QTest::addColumn<bool>("escape");  // else Return
        QTest::addColumn<long long>("response");
        QTest::addColumn<QString>("defaultButton");
        QTest::newRow("Return, as built") << false << false << 1000LL << "No";
        QTest::newRow("Escape, as built") << false << true << 1002LL << "No";
        QTest::newRow("Return, given to Cancel") << true << false << 1002LL << "Cancel";
        QTest::newRow("Escape, Return given to Cancel") << true << true << 1002LL << "Cancel";
    }

    void keysPressTheButtonsTheyBelongTo() {
        QFETCH(bool, returnToCancel);
        QFETCH(bool, escape);
        QFETCH(long long, response);
        QFETCH(QString, defaultButton);
        auto alert = RemoveQuestion();
        const Apple::NSArray buttons = alert->Buttons();
        // Builds a new wrapper on each call, yet its setters work on the alert's own button,
        // because the wrapper is made from the handle in the alert's array.
        const auto button = [&](objc::NSUInteger i) {
            return Apple::NSButton(objc::send<objc::id(objc::NSUInteger)>(buttons.Handle(), "objectAtIndex:", i));
        };
        QCOMPARE(button(0).KeyEquivalent(), QStringLiteral("\r"));
        QCOMPARE(button(1).KeyEquivalent(), QString());
        QCOMPARE(button(2).KeyEquivalent(), QStringLiteral("\x1b"));
        if (returnToCancel) {
            // Return is taken from the first button before Cancel gets it, so the two do not hold
            // the key at once. This overwrites Cancel's Escape key, yet Escape must go on
            // answering with Cancel.
            button(0).SetKeyEquivalent(QString());
            button(2).SetKeyEquivalent(QStringLiteral("\r"));
        }
        if (escape)
            objc::testing::ScriptAlertEscape();
        else
            objc::testing::ScriptAlertReturn();
        std::vector<long long> answers;
        alert->ShowModal(&mWindow, [&](long long code) { answers.push_back(code); });
        alert.reset();
        QTRY_COMPARE(answers.size(), size_t(1));
        QCOMPARE(answers.front(), response);
        QCOMPARE(objc::testing::ShownAlerts().front().defaultButton, defaultButton);
        QCOMPARE(objc::testing::ShownAlerts().front().escapeButton, QStringLiteral("Cancel"));
        QTRY_VERIFY(!AnyMessageBoxVisible(mWindow));
    }

    void iconReadsTheLastPictureAssigned() {
        Apple::NSAlert alert;
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        alert.SetIcon(picture);
        // Equal cache keys mean the getter returns the assigned picture itself, not one converted
        // back from the native image.
        QCOMPARE(alert.Icon().cacheKey(), picture.cacheKey());
        QVERIFY(objc::send<objc::id()>(alert.Handle(), "icon"));
        // A null pixmap clears the native icon as well as the stored picture.
        alert.SetIcon(QPixmap());
        QVERIFY(alert.Icon().isNull());
        QVERIFY(!objc::send<objc::id()>(alert.Handle(), "icon"));
    }

    void alertFromAnError() {
        const Apple::NSError error = Apple::NSError::ErrorWithDomainAndCode(4, QStringLiteral("The file is gone."));
        auto alert = Apple::NSAlert::FromNSError(&error);
        QCOMPARE(alert->MessageText(), QStringLiteral("The file is gone."));
        QCOMPARE(alert->Buttons().Count(), 1LL);
        // A holder after a success holds no error.
        const Apple::NSError cleared(objc::id(nullptr));
        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSAlert::FromNSError(&cleared));
    }

    // The shadow is painted by a sibling under the view, from a picture made once: the view itself
    // draws as it always does, and giving the same shadow again (every layout pass does) changes nothing.
    void shadowPointsDownAndIsPaintedOnce() {
        QWidget window;
        window.resize(300, 200);
        QPalette palette = window.palette();
        // On a white ground a grey value of 255 means no shadow, so lower values measure only the
        // shadow.
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* list = new QTreeView(&window);
        list->setGeometry(50, 40, 200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        Apple::NSRectExtensions::AddShadow(list);
        objc::id view = Apple::ViewHandle(list);
        objc::id first = objc::send<objc::id()>(view, "shadow");
        QVERIFY(first);
        const auto painters = [&] { return window.findChildren<QWidget*>(QStringLiteral("cvtShadow")); };
        QCOMPARE(painters().size(), 1);
        QWidget* painter = painters().first();
        // The second call replaces the native shadow object but must reuse the painter widget, or
        // painters would pile up with every layout pass.
        Apple::NSRectExtensions::AddShadow(list);
        objc::id second = objc::send<objc::id()>(view, "shadow");
        QVERIFY(second != first);
        QVERIFY(objc::send<bool()>(view, "wantsLayer"));
        QCOMPARE(objc::send<objc::CGFloat()>(second, "shadowBlurRadius"), 3.0);
        const objc::NSSize offset = objc::send<objc::NSSize()>(second, "shadowOffset");
        QCOMPARE(offset.width, 0.0);
        // The native y axis points up, so -3 moves the shadow down; in Qt's coordinates the same
        // offset is +3.
        QCOMPARE(offset.height, -3.0);
        QCOMPARE(objc::retainCount(second), 1L);  // only the view keeps it
        QCOMPARE(painters(), QList<QWidget*>{painter});
        QVERIFY(!list->graphicsEffect());

        // Under the list, around it and moved down on the screen; it follows the list.
        QVERIFY(window.children().indexOf(painter) < window.children().indexOf(list));
        QVERIFY(painter->geometry().contains(list->geometry().translated(0, 3)));
        QCOMPARE(painter->geometry().center(), list->geometry().translated(0, 3).center());
        const QImage shot = window.grab().toImage();
        const auto grey = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
        const QRect r = list->geometry();
        // The list ends at x 249 and y 139, and its shadow rectangle at y 142. The sample at y 141
        // lies within that rectangle, the one at x 250 just past its side, where the blur already
        // fades, so it is lighter.
        QVERIFY2(grey(r.center().x(), r.bottom() + 2) < 230, "below the list");
        QVERIFY2(grey(r.right() + 1, r.center().y()) < 250, "beside the list");
        QVERIFY2(grey(r.right() + 1, r.center().y()) > grey(r.center().x(), r.bottom() + 2), "darker below than beside");
        // Beyond the blur's reach the ground stays white: the shadow rectangle starts at y 43, 6
        // pixels below the sample at 37, and ends 9 pixels above the one at 151.
        QCOMPARE(grey(r.center().x(), r.top() - 3), 255);
        QCOMPARE(grey(r.center().x(), r.bottom() + 12), 255);
        list->move(60, 50);
        QCOMPARE(painter->geometry().center(), list->geometry().translated(0, 3).center());
        list->hide();
        // The painter is a sibling, not a child, so it does not vanish with the list by itself and
        // has to be hidden and shown along with it.
        QVERIFY(painter->isHidden());
        list->show();
        QVERIFY(!painter->isHidden());

        QVERIFY_THROWS_EXCEPTION(NilObjectException, Apple::NSRectExtensions::AddShadow(nullptr));
    }
};

CVT_TEST_MAIN(TestNSAlert)
#include "tst_nsalert.moc"
