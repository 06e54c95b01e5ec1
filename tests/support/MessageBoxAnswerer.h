#pragma once
// Answers the message boxes that open while it lives, so a test never waits on a modal loop: each
// box is answered from its own event loop by pressing the button with the given text (closing the
// box when it has none), after its texts were recorded.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace TestSupport {

class MessageBoxAnswerer : public QObject {
public:
    struct Box {
        QString text;
        QString informativeText;
        QStringList buttons;
        QPointer<QWidget> parent;
    };

    explicit MessageBoxAnswerer(QString button = QStringLiteral("OK"));
    ~MessageBoxAnswerer() override;

    const QList<Box>& Boxes() const { return mBoxes; }
    // The main texts of the boxes answered so far.
    QStringList Texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString mButton;
    QList<Box> mBoxes;
};

}  // namespace TestSupport
