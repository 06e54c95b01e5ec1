/*
 * Filters the application's events and, when a QMessageBox is shown, queues an answer that records
 * the box and then presses the wanted button or closes it. The filter returns false throughout, so
 * the box still receives its events.
 */
#include "MessageBoxAnswerer.h"
#include "ModalAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

namespace TestSupport {

MessageBoxAnswerer::MessageBoxAnswerer(QString button) : mButton(std::move(button)) {
    qApp->installEventFilter(this);
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
    qApp->removeEventFilter(this);
}

QStringList MessageBoxAnswerer::Texts() const {
    QStringList texts;
    for (const Box& box : mBoxes) texts << box.text;
    return texts;
}

bool MessageBoxAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (!box) return false;
    // The box may be gone before the queued call runs; the QPointer is then null and nothing is
    // recorded.
    QPointer<QMessageBox> guarded(box);
    // Pressed from the box's own loop, once it runs.
    QTimer::singleShot(0, this, [this, guarded] {
        if (!guarded) return;
        Box seen{guarded->text(), guarded->informativeText(), {}, guarded->parentWidget()};
        for (QAbstractButton* b : guarded->buttons()) seen.buttons << b->text();
        // Recorded before answering, since that ends the box.
        mBoxes.append(seen);
        PressOrClose(guarded, mButton);
    });
    return false;
}

}  // namespace TestSupport
