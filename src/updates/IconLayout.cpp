/*
 * Builds the icon-and-label row on the shared IconCanvas and returns the outer column for further
 * rows.
 */
#include "updates/IconLayout.h"

#include "platform/IconCanvas.h"
#include "shell/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Updates {

QVBoxLayout* LayOutWithIcon(QWidget* window, QLabel* label) {
    auto* canvas = new IconCanvas(Icons::ApplicationIcon(), window);
    canvas->setObjectName(QStringLiteral("Canvas1"));
    canvas->setFixedSize(50, 50);
    label->setObjectName(QStringLiteral("Label1"));
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(canvas, 0, Qt::AlignTop);
    // The stretch of 1 gives the label all the spare width.
    top->addWidget(label, 1, Qt::AlignTop);
    // Becomes the window's own layout, so call this once per window.
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addLayout(top);
    return column;
}

}  // namespace Updates
