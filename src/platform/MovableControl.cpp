/*
 * Reads and moves a widget through a guarded pointer that is cast anew on each call, so an object
 * that has been destroyed reads as 0 and ignores writes, just like one that is no widget. Since
 * move and resize take pairs, each setter passes the other value as it currently stands, and only
 * one changes.
 */
#include "platform/MovableControl.h"

#include <QWidget>

namespace {
QWidget* AsWidget(QObject* object) {
    return qobject_cast<QWidget*>(object);
}
}  // namespace

MovableControl::MovableControl(QObject* object) : mControl(object) {}

int MovableControl::Left() const {
    QWidget* w = AsWidget(mControl);
    return w ? w->x() : 0;
}

void MovableControl::SetLeft(int value) {
    if (QWidget* w = AsWidget(mControl))
        w->move(value, w->y());
}

int MovableControl::Top() const {
    QWidget* w = AsWidget(mControl);
    return w ? w->y() : 0;
}

void MovableControl::SetTop(int value) {
    if (QWidget* w = AsWidget(mControl))
        w->move(w->x(), value);
}

int MovableControl::Width() const {
    QWidget* w = AsWidget(mControl);
    return w ? w->width() : 0;
}

void MovableControl::SetWidth(int value) {
    if (QWidget* w = AsWidget(mControl))
        w->resize(value, w->height());
}

int MovableControl::Height() const {
    QWidget* w = AsWidget(mControl);
    return w ? w->height() : 0;
}

void MovableControl::SetHeight(int value) {
    if (QWidget* w = AsWidget(mControl))
        w->resize(w->width(), value);
}
