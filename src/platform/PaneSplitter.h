#pragma once
// A thin bar that shares space between the controls on its two sides. Taller than wide it moves
// left and right, wider than tall up and down, square it never moves. It draws nothing.

#include "platform/MovableControl.h"

#include <QWidget>

#include <vector>

class PaneSplitter : public QWidget {
    Q_OBJECT

public:
    explicit PaneSplitter(QWidget* parent = nullptr);

    // Registers a control left of (above) the bar; MinBefore becomes the larger of it and minimum.
    // Raises UnsupportedOperationException for anything that is no control or container.
    void AddControlBefore(QObject* control, int minimum);
    void AddControlAfter(QObject* control, int minimum);
    static bool CheckControlObject(QObject* object);

    // Moves the bar as if the mouse had been dragged to (x, y) in the bar's own coordinates.
    void MoveTo(int x, int y);

    const std::vector<MovableControl>& BeforeControls() const { return mBeforeControls; }
    const std::vector<MovableControl>& AfterControls() const { return mAfterControls; }
    int MinBefore() const { return mMinBefore; }
    void SetMinBefore(int value) { mMinBefore = value; }
    int MinAfter() const { return mMinAfter; }
    void SetMinAfter(int value) { mMinAfter = value; }
    int StartX() const { return mStartX; }
    int StartY() const { return mStartY; }

signals:
    void SplitterMoved();
    // The mouse was released after a press on the bar: the end of a drag, moved or not.
    void DragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<MovableControl> mBeforeControls;
    std::vector<MovableControl> mAfterControls;
    int mMinBefore = 100;
    int mMinAfter = 100;
    int mStartX = 0;
    int mStartY = 0;
    bool mPressed = false;
};
