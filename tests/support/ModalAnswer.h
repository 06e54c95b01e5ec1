#pragma once
// Answering modal windows from a test without blocking: the answer runs from inside the modal loop
// that the code under test starts, as soon as a window of the wanted kind is the active modal one.
// An answer stays pending only while the test holds what the call returned.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace TestSupport {

// Calls answer with the next active modal widget of type T. answer returns true when it is done
// with the window; false asks again on the next turn of the loop (for a window that waits on
// something of its own, such as a file panel over it). The returned counter tells how many windows
// were answered (0 or 1); dropping it withdraws an answer that is still pending.
template <class T>
std::shared_ptr<int> AnswerNextModal(std::function<bool(T*)> answer) {
    auto done = std::make_shared<int>(0);
    std::weak_ptr<int> pending = done;
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, pending] {
        const auto counter = pending.lock();
        if (!counter) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !answer(window)) return;
        ++*counter;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
    return done;
}

// Presses the button with that text, or closes the box when it has none.
inline void PressOrClose(QMessageBox* box, const QString& button) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == button) {
            b->click();
            return;
        }
    }
    box->done(0);
}

// What a message box that was answered said.
struct AnsweredBox {
    int shown = 0;
    QString text;
    QString informativeText;
    std::shared_ptr<int> pending;
};

// Presses the button with that text in the next message box (closes it when there is none) and
// records what the box said.
inline std::shared_ptr<AnsweredBox> AnswerNextMessageBox(const QString& button) {
    auto seen = std::make_shared<AnsweredBox>();
    std::weak_ptr<AnsweredBox> weak = seen;
    seen->pending = AnswerNextModal<QMessageBox>([weak, button](QMessageBox* box) {
        if (const auto s = weak.lock()) {
            ++s->shown;
            s->text = box->text();
            s->informativeText = box->informativeText();
        }
        PressOrClose(box, button);
        return true;
    });
    return seen;
}

}  // namespace TestSupport
