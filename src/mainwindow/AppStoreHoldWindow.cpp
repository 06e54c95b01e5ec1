#include "mainwindow/AppStoreHoldWindow.h"

#include "platform/NamedColors.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

// Draws the parts that have arrived, one per line from the top, each a text height below the last.
class AppStoreHoldWindow::Canvas : public QWidget {
public:
    Canvas(const QStringList& items, QWidget* parent) : QWidget(parent), mItems(items) {
        setObjectName(QStringLiteral("Canvas1"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.setPen(NamedColors::Color(QStringLiteral("textColor"), palette()));
        const QFontMetrics metrics(font());
        int y = metrics.ascent();
        for (const QString& name : mItems) {
            g.drawText(0, y, LineText(name));
            y += metrics.height();
        }
    }

private:
    const QStringList& mItems;
};

AppStoreHoldWindow::AppStoreHoldWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AppStoreHoldWindow"));
    setWindowTitle(QStringLiteral("Corvinet"));
    // A sheet of its window, without a close button: only the answer from Apple closes it.
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(64, 64);
    resize(600, 164);

    mLabel = new QLabel(QStringLiteral("Loading data from your Developer account..."), this);
    mLabel->setObjectName(QStringLiteral("Label1"));
    mLabel->setAlignment(Qt::AlignCenter);
    mLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    mLabel->setGeometry(20, 20, 560, 20);

    mCanvas = new Canvas(mCompletedItems, this);
    mCanvas->setGeometry(164, 52, 271, 100);
}

QString AppStoreHoldWindow::LineText(const QString& name) {
    // A heavy check mark in its plain text form, then a space.
    return QStringLiteral("\u2714\uFE0E ") + name;
}

void AppStoreHoldWindow::AddCompletedItem(const QString& name) {
    if (mCompletedItems.contains(name, Qt::CaseInsensitive)) return;
    mCompletedItems.append(name);
    mCanvas->setAccessibleDescription(mCompletedItems.join(QStringLiteral(", ")));
    mCanvas->update();
}

void AppStoreHoldWindow::CloseSheet() {
    mClosing = true;
    close();
}

void AppStoreHoldWindow::reject() {
    if (mClosing) QDialog::reject();
}

void AppStoreHoldWindow::closeEvent(QCloseEvent* event) {
    if (mClosing)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void AppStoreHoldWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Label and canvas keep their distances to the left, top and right edges.
    const int grow = width() - 600;
    mLabel->setGeometry(20, 20, std::max(0, 560 + grow), 20);
    mCanvas->setGeometry(164, 52, std::max(0, 271 + grow), 100);
}
