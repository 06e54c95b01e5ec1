#pragma once
// A canvas that draws one picture scaled to fill it (the application icon of the about and update
// windows); it draws nothing while the picture is null. Transparent, and never takes the focus.

#include <QImage>
#include <QWidget>

class IconCanvas : public QWidget {
    Q_OBJECT
public:
    IconCanvas(QImage picture, QWidget* parent);

    const QImage& Picture() const { return mPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage mPicture;
};
