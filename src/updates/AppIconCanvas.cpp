/*
 * Paints the application icon in a small fixed square and builds the row that sets it beside a
 * label. The image is loaded in the constructor, so painting only scales it.
 */
#include "updates/AppIconCanvas.h"

#include "shell/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Updates {

AppIconCanvas::AppIconCanvas(QWidget* parent) : QWidget(parent), mappicon(Icons::ApplicationIcon()) {
    setObjectName(QStringLiteral("Canvas1"));
    setFixedSize(50, 50);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The image is stretched to the full square, so one that is not square loses its proportions.
void AppIconCanvas::paintEvent(QPaintEvent*) {
    if (mappicon.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), mappicon);
}

QVBoxLayout* LayOutWithIcon(QWidget* window, QLabel* label) {
    label->setObjectName(QStringLiteral("Label1"));
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new AppIconCanvas(window), 0, Qt::AlignTop);
    top->addWidget(label, 1, Qt::AlignTop);
    // Installs itself as the window's layout, so the window must not have one yet.
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addLayout(top);
    return column;
}

}  // namespace Updates
