/*
 * Checks a splitter bar that moves between two groups of controls and resizes them as it goes.
 * Most tests build a SplitFixture, move the bar by a direct MoveTo or by simulated mouse events,
 * and compare the geometry and the signals with numbers worked out beforehand. Positions are
 * relative to the bar itself, and the distance of a step is the target minus the point of the
 * press. The bar's shape picks the axis: a taller bar moves in x, a wider one in y.
 */
#include "TestMain.h"

#include "core/Exceptions.h"
#include "platform/PaneSplitter.h"

#include <QAction>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>

// A window with one control before a bar and one after it. A vertical bar is 8 wide and 400 tall
// between them; a horizontal bar is 400 wide and 8 tall.
struct SplitFixture {
    // The window is the parent of the three widgets below and deletes them, so the raw pointers
    // are good only while the fixture lives.
    QWidget window;
    QWidget* before;
    QWidget* after;
    PaneSplitter* bar;

    // Lays the three out without gaps. For a vertical bar with sizes 150 and 300, the first
    // control covers x 0 to 149, the bar starts at 150 and the second control starts at 158.
    SplitFixture(bool vertical, int beforeSize, int afterSize) {
        window.resize(1000, 1000);
        before = new QWidget(&window);
        after = new QWidget(&window);
        bar = new PaneSplitter(&window);
        if (vertical) {
            before->setGeometry(0, 0, beforeSize, 400);
            bar->setGeometry(beforeSize, 0, 8, 400);
            after->setGeometry(beforeSize + 8, 0, afterSize, 400);
        } else {
            before->setGeometry(0, 0, 400, beforeSize);
            bar->setGeometry(0, beforeSize, 400, 8);
            after->setGeometry(0, beforeSize + 8, 400, afterSize);
        }
        // Both sides get a minimum of 100, which the rows of moveTo_data rely on.
        bar->AddControlBefore(before, 100);
        bar->AddControlAfter(after, 100);
    }
};

class TestPaneSplitter : public QObject {
    Q_OBJECT

private slots:
    void moveTo_data() {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<int>("beforeSize");
        QTest::addColumn<int>("afterSize");
        QTest::addColumn<QPoint>("press");  // (-1, -1): never pressed; (0, 0) would mean the centre
        QTest::addColumn<QPoint>("target");
        QTest::addColumn<int>("d");  // the distance moved; 0 with moved false: refused
        QTest::addColumn<bool>("moved");

        // The distance is -45 - 5 = -50, which takes the first control from 150 to exactly 100.
        QTest::newRow("left to the minimum") << true << 150 << 300 << QPoint(5, 5) << QPoint(-45, 5) << -50 << true;
        QTest::newRow("left from the minimum is refused") << true << 100 << 300 << QPoint(5, 5) << QPoint(-5, 5) << 0 << false;
        // The size before the step decides, not the size after it: 101 is above 100, so the whole
        // -60 is applied and 41 remains. At 100, as in the row above, the step is refused.
        QTest::newRow("one step below the minimum") << true << 101 << 300 << QPoint(1, 1) << QPoint(-59, 1) << -60 << true;
        // A minimum holds back only the side that would shrink; here the control after the bar
        // gives way, from 300 to 270.
        QTest::newRow("right while the left is at its minimum") << true << 100 << 300 << QPoint(1, 1) << QPoint(31, 1) << 30 << true;
        QTest::newRow("right towards an after control at its minimum") << true << 300 << 100 << QPoint(1, 1) << QPoint(31, 1) << 0 << false;
        // Both sides are below their minimum, but with a distance of 0 neither shrinks, so the
        // step counts as a move and the signal is sent.
        QTest::newRow("no distance still reports") << true << 50 << 50 << QPoint(4, 4) << QPoint(4, 90) << 0 << true;
        // Without a press the start point is 0, so the target itself is the distance.
        QTest::newRow("down before any press") << false << 200 << 300 << QPoint(-1, -1) << QPoint(0, 120) << 120 << true;
        QTest::newRow("up from the minimum is refused") << false << 100 << 300 << QPoint(2, 2) << QPoint(2, -20) << 0 << false;
        QTest::newRow("horizontal bar ignores x") << false << 200 << 300 << QPoint(2, 2) << QPoint(500, 2) << 0 << true;
    }

    void moveTo() {
        QFETCH(bool, vertical);
        QFETCH(int, beforeSize);
        QFETCH(int, afterSize);
        QFETCH(QPoint, press);
        QFETCH(QPoint, target);
        QFETCH(int, d);
        QFETCH(bool, moved);

        SplitFixture f(vertical, beforeSize, afterSize);
        const QRect before0 = f.before->geometry();
        const QRect after0 = f.after->geometry();
        const QRect bar0 = f.bar->geometry();
        QSignalSpy spy(f.bar, &PaneSplitter::SplitterMoved);
        // A negative x marks the rows without a press; for them the start point keeps its initial
        // value.
        if (press.x() >= 0) {
            f.window.show();
            QTest::mousePress(f.bar, Qt::LeftButton, {}, press);
            QCOMPARE(f.bar->StartX(), press.x());
            QCOMPARE(f.bar->StartY(), press.y());
        }
        f.bar->MoveTo(target.x(), target.y());

        QCOMPARE(spy.count(), moved ? 1 : 0);
        if (vertical) {
            // Only the edge next to the bar moves, so the outer edges stay put and the sum of both
            // sizes is unchanged. With d = -50, widths 150 and 300 become 100 and 350.
            QCOMPARE(f.before->geometry(), before0.adjusted(0, 0, d, 0));
            QCOMPARE(f.after->geometry(), after0.adjusted(d, 0, 0, 0));
            QCOMPARE(f.bar->geometry(), bar0.translated(d, 0));
        } else {
            QCOMPARE(f.before->geometry(), before0.adjusted(0, 0, 0, d));
            QCOMPARE(f.after->geometry(), after0.adjusted(0, d, 0, 0));
            QCOMPARE(f.bar->geometry(), bar0.translated(0, d));
        }
    }

    void draggingWithTheMouseFollowsThePointer() {
        SplitFixture f(true, 300, 300);
        f.window.show();
        QSignalSpy spy(f.bar, &PaneSplitter::SplitterMoved);
        QSignalSpy ended(f.bar, &PaneSplitter::DragEnded);
        // A release that ends no drag must not report one.
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(4, 50));  // no press before it
        QCOMPARE(ended.count(), 0);
        QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(4, 50));
        // -46 - 4 = -50, so the bar goes from 300 to 250.
        QTest::mouseMove(f.bar, QPoint(-46, 50));  // 50 to the left
        QCOMPARE(f.bar->x(), 250);
        // The position is measured from the bar, now at 250, while the start point is still 4: -6
        // - 4 = -10 brings it to 240.
        QTest::mouseMove(f.bar, QPoint(-6, 50));  // the bar moved: 10 further left
        QCOMPARE(ended.count(), 0);
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(-6, 50));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(ended.count(), 1);  // once per drag, not per step
        QCOMPARE(f.before->width(), 240);
        // 240 plus the bar's width of 8. The right edge of this control stays at 608, so its width
        // grows from 300 to 360.
        QCOMPARE(f.after->x(), 248);
        QCOMPARE(f.after->width(), 360);
        QCOMPARE(f.bar->x(), 240);
    }

    void repeatedStepsStopAtTheMinimum() {
        SplitFixture f(true, 150, 300);
        QSignalSpy spy(f.bar, &PaneSplitter::SplitterMoved);
        // There was no press, so the distance is -50 and the control lands on 100. The next step
        // of -1 starts at the minimum and is refused without a signal.
        f.bar->MoveTo(-50, 0);
        f.bar->MoveTo(-1, 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(f.before->width(), 100);
        QCOMPARE(f.bar->x(), 100);
    }

    void squareBarNeverMoves() {
        SplitFixture f(true, 300, 300);
        // Equal sides give the bar no axis to move along: steps in x and in y still send the
        // signal, but change no geometry.
        f.bar->setGeometry(300, 0, 8, 8);
        QSignalSpy spy(f.bar, &PaneSplitter::SplitterMoved);
        f.bar->MoveTo(40, 0);
        f.bar->MoveTo(0, -40);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(f.bar->geometry(), QRect(300, 0, 8, 8));
        QCOMPARE(f.before->width(), 300);
    }

    void barWithoutControlsMovesAlone() {
        QWidget window;
        window.resize(800, 800);
        auto* bar = new PaneSplitter(&window);
        bar->setGeometry(100, 0, 6, 500);
        QSignalSpy spy(bar, &PaneSplitter::SplitterMoved);
        // With no controls there is no minimum to hold the bar back: 100 - 70 = 30.
        bar->MoveTo(-70, 0);
        QCOMPARE(bar->x(), 30);
        QCOMPARE(spy.count(), 1);
    }

    void cursorFollowsTheShape_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("shape");
        QTest::newRow("upright") << QSize(6, 300) << int(Qt::SizeHorCursor);
        QTest::newRow("lying") << QSize(300, 6) << int(Qt::SizeVerCursor);
        // A square bar gets the same cursor as a lying one.
        QTest::newRow("square") << QSize(8, 8) << int(Qt::SizeVerCursor);
    }

    void cursorFollowsTheShape() {
        QFETCH(QSize, size);
        QFETCH(int, shape);
        QWidget window;
        PaneSplitter& bar = *new PaneSplitter(&window);
        bar.resize(size);
        // The events are sent by hand, so the test does not depend on where the real pointer is.
        // WA_SetCursor tells whether the widget has a cursor of its own, which must be gone after
        // the leave event.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&bar, &enter);
        QVERIFY(bar.testAttribute(Qt::WA_SetCursor));
        QCOMPARE(int(bar.cursor().shape()), shape);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&bar, &leave);
        QVERIFY(!bar.testAttribute(Qt::WA_SetCursor));
    }

    void newBarDefaults() {
        PaneSplitter bar;
        QCOMPARE(bar.size(), QSize(300, 300));
        QCOMPARE(bar.MinBefore(), 100);
        QCOMPARE(bar.MinAfter(), 100);
        QCOMPARE(bar.focusPolicy(), Qt::NoFocus);
        QVERIFY(!bar.autoFillBackground());
    }

    void minimumsOnlyGrow() {
        QWidget window;
        PaneSplitter bar(&window);
        // These are destroyed before the window, in reverse order of declaration, and so drop out
        // of its children before it could delete them.
        QWidget a(&window), b(&window), c(&window);
        // The larger value wins: 200 raises the initial 100, the later 0 does not lower it, and 50
        // on the other side leaves 100.
        bar.AddControlAfter(&a, 200);
        bar.AddControlAfter(&b, 0);
        QCOMPARE(bar.MinAfter(), 200);
        bar.AddControlBefore(&c, 50);
        QCOMPARE(bar.MinBefore(), 100);
        QCOMPARE(bar.AfterControls().size(), size_t(2));
        QCOMPARE(bar.BeforeControls().size(), size_t(1));
    }

    void nonControlsAreRefused() {
        PaneSplitter bar;
        QWidget ok;
        bar.AddControlBefore(&ok, 100);
        QAction menuItem(QStringLiteral("Item"));
        QTimer timer;
        // An action and a timer are QObjects but not widgets; null must be refused in the same
        // way.
        for (QObject* object : {static_cast<QObject*>(&menuItem), static_cast<QObject*>(&timer),
                                static_cast<QObject*>(nullptr)}) {
            for (bool before : {true, false}) {
                try {
                    if (before)
                        bar.AddControlBefore(object, 500);
                    else
                        bar.AddControlAfter(object, 500);
                    QFAIL("no exception");
                } catch (const UnsupportedOperationException& e) {
                    QCOMPARE(e.Message(), QStringLiteral("The passed item is not a control or a container"));
                    QCOMPARE(e.ErrorNumber(), 0LL);
                }
            }
        }
        // A refused item leaves no trace. The 500 passed with it is above both minimums, so it
        // would show here if it had been taken over before the check.
        QCOMPARE(bar.BeforeControls().size(), size_t(1));
        QCOMPARE(bar.AfterControls().size(), size_t(0));
        QCOMPARE(bar.MinBefore(), 100);
        QCOMPARE(bar.MinAfter(), 100);
    }

    void movableControlOfANonWidgetReadsZero() {
        QTimer timer;
        MovableControl c(&timer);
        // Without a widget behind it the setter does nothing and the getters give 0, as they do
        // for a default-constructed one.
        c.SetWidth(40);
        QCOMPARE(c.Width(), 0);
        QCOMPARE(MovableControl().Left(), 0);
    }
};

CVT_TEST_MAIN(TestPaneSplitter)
#include "tst_panesplitter.moc"
