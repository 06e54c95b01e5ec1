/*
 * Turns mouse drags on the bar into size changes of the registered controls. A press stores the
 * grab point, each move with a button held goes through MoveTo, and the release of the last button
 * ends the drag. MoveTo measures against the grab point, checks the minimum sizes, resizes both
 * sides and then shifts the bar itself.
 */
#include "platform/PaneSplitter.h"

#include "core/Exceptions.h"

#include <QMouseEvent>

#include <algorithm>

namespace {
const QString kNotAControl = QStringLiteral("The passed item is not a control or a container");
}  // namespace

PaneSplitter::PaneSplitter(QWidget* parent) : QWidget(parent) {
    // Transparent and unfocusable: the window's content shows through the bar.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(300, 300);
}

bool PaneSplitter::CheckControlObject(QObject* object) {
    return qobject_cast<QWidget*>(object) != nullptr;
}

void PaneSplitter::AddControlBefore(QObject* control, int minimum) {
    if (!CheckControlObject(control))
        throw UnsupportedOperationException(kNotAControl);
    mBeforeControls.emplace_back(control);
    // The minimum is shared by the whole side and only grows here: starting at 100, a control
    // added with 50 leaves it at 100, one with 150 raises it.
    mMinBefore = std::max(mMinBefore, minimum);
}

void PaneSplitter::AddControlAfter(QObject* control, int minimum) {
    if (!CheckControlObject(control))
        throw UnsupportedOperationException(kNotAControl);
    mAfterControls.emplace_back(control);
    mMinAfter = std::max(mMinAfter, minimum);
}

// The coordinates are relative to the bar, which itself moves by d, so the grab point stays valid
// for the next event. Pressed at x = 3 and dragged to 10, d is 7: controls before widen by 7,
// those after start 7 further right and narrow by 7, and the pointer is over x = 3 again.
void PaneSplitter::MoveTo(int x, int y) {
    const int w = width();
    const int h = height();
    if (w == h) {
        emit SplitterMoved();
        return;
    }
    const bool vertical = w < h;
    const int d = vertical ? x - mStartX : y - mStartY;
    auto extent = [vertical](const MovableControl& c) { return vertical ? c.Width() : c.Height(); };

    // Only the sizes before the move count, so one large step may go below a minimum.
    if (d < 0) {
        // All controls on the shrinking side are checked before any is changed, so a refused move
        // leaves the layout whole and emits no signal.
        for (const MovableControl& c : mBeforeControls)
            if (extent(c) <= mMinBefore)
                return;
    } else if (d > 0) {
        for (const MovableControl& c : mAfterControls)
            if (extent(c) <= mMinAfter)
                return;
    }

    for (MovableControl& c : mBeforeControls) {
        if (vertical)
            c.SetWidth(c.Width() + d);
        else
            c.SetHeight(c.Height() + d);
    }
    for (MovableControl& c : mAfterControls) {
        if (vertical) {
            c.SetLeft(c.Left() + d);
            c.SetWidth(c.Width() - d);
        } else {
            c.SetTop(c.Top() + d);
            c.SetHeight(c.Height() - d);
        }
    }
    if (vertical)
        move(this->x() + d, this->y());
    else
        move(this->x(), this->y() + d);
    emit SplitterMoved();
}

void PaneSplitter::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    mStartX = p.x();
    mStartY = p.y();
    mPressed = true;
    event->accept();
}

void PaneSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton) {
        event->ignore();
        return;
    }
    const QPoint p = event->position().toPoint();
    MoveTo(p.x(), p.y());
    event->accept();
}

void PaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (!mPressed) {
        event->ignore();
        return;
    }
    event->accept();
    // buttons() holds what is still down after this release, so DragEnded comes once, with the
    // last button.
    if (event->buttons() != Qt::NoButton) return;  // another button is still held: the drag goes on
    mPressed = false;
    emit DragEnded();
}

void PaneSplitter::enterEvent(QEnterEvent* event) {
    setCursor(width() < height() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    QWidget::enterEvent(event);
}

void PaneSplitter::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

void PaneSplitter::paintEvent(QPaintEvent*) {}
