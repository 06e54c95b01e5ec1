#pragma once
// Answering modal windows from a test without blocking: the answer runs from inside the modal loop
// that the code under test starts, as soon as a window of the wanted kind is the active modal one.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <memory>

namespace TestSupport {

// Calls answer once with the next active modal widget of type T. answer returns true when it is done
// with the window; false asks again on the next turn of the loop (for a window that waits on
// something of its own, such as a file panel over it). The answer's count of calls that returned true
// is kept in the shared counter, so a test can see that the window did show.
template <class T>
std::shared_ptr<int> AnswerNextModal(std::function<bool(T*)> answer) {
    auto done = std::make_shared<int>(0);
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, done] {
        auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!window || !answer(window)) return;
        ++*done;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
    return done;
}

// The texts of a message box that was answered.
struct AnsweredBox {
    int shown = 0;
    QString text;
    QString informativeText;
};

// Presses the button with that text in the next message box (closes it when there is none) and
// records what the box said.
inline std::shared_ptr<AnsweredBox> AnswerNextMessageBox(const QString& button) {
    auto seen = std::make_shared<AnsweredBox>();
    AnswerNextModal<QMessageBox>([seen, button](QMessageBox* box) {
        ++seen->shown;
        seen->text = box->text();
        seen->informativeText = box->informativeText();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return true;
            }
        }
        box->done(0);
        return true;
    });
    return seen;
}

}  // namespace TestSupport
