#pragma once
// The application icon ("App.icns" of the bundle's resources) drawn scaled into the whole canvas;
// an empty canvas when the file is missing. Read once, when the canvas is made.

#include <QImage>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Updates {

class AppIconCanvas : public QWidget {
    Q_OBJECT
public:
    explicit AppIconCanvas(QWidget* parent = nullptr);

    // The icon read when the canvas was made; null when there is none.
    const QImage& Picture() const { return mappicon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mappicon;
};

// The layout both update windows share: the icon at the top left with label beside it, in a column
// with 20-point margins to which the caller adds the rest.
QVBoxLayout* LayOutWithIcon(QWidget* window, QLabel* label);

}  // namespace Updates
