#pragma once
// One neighbour of a splitter bar: any control or container, reached through its position and size.

#include <QObject>
#include <QPointer>

class MovableControl {
public:
    MovableControl() = default;
    // The conversion from any object. Objects that are no widget read as 0 and ignore writes.
    MovableControl(QObject* object);  // NOLINT(google-explicit-constructor)

    QObject* Control() const { return mControl.data(); }

    int Left() const;
    void SetLeft(int value);
    int Top() const;
    void SetTop(int value);
    int Width() const;
    void SetWidth(int value);
    int Height() const;
    void SetHeight(int value);

private:
    QPointer<QObject> mControl;
};
