/*
 * Paints the stored picture stretched over the whole widget, without keeping its proportions.
 */
#include "platform/IconCanvas.h"

#include "shell/Guard.h"

#include <QPainter>

IconCanvas::IconCanvas(QImage picture, QWidget* parent) : QWidget(parent), mPicture(std::move(picture)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void IconCanvas::paintEvent(QPaintEvent*) {
    Guard::Unexpected([this] {
        // Returns before a painter is opened, leaving the translucent background showing.
        if (mPicture.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), mPicture, mPicture.rect());
    });
}
