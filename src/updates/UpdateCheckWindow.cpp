/*
 * Builds a small dialog whose button and Escape both end in one signal. Neither hides the window,
 * because reject() leaves out QDialog's own version. Once close() is called the window deletes
 * itself, so a holder of a plain pointer must not use it afterwards.
 */
#include "updates/UpdateCheckWindow.h"

#include "updates/IconLayout.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>

UpdateCheckWindow::UpdateCheckWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UpdateCheckWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Checking for Updates"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(416, 122);

    mLabel1 = new QLabel(QStringLiteral("Checking for updates..."), this);
    mButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    mButton1->setObjectName(QStringLiteral("Button1"));
    mButton1->setAutoDefault(false);
    connect(mButton1, &QPushButton::clicked, this, &UpdateCheckWindow::Button1_Pressed);

    QVBoxLayout* column = Updates::LayOutWithIcon(this, mLabel1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(mButton1);
    column->addStretch(1);
    column->addLayout(bottom);
}

void UpdateCheckWindow::Button1_Pressed() {
    if (isSignalConnected(QMetaMethod::fromSignal(&UpdateCheckWindow::CancelPressed))) emit CancelPressed();
}

void UpdateCheckWindow::reject() {
    Button1_Pressed();
}

void UpdateCheckWindow::closeEvent(QCloseEvent* event) {
    // QDialog's own handler would call reject() and ignore the event while the dialog stays
    // visible; as reject() hides nothing here, the window could not be closed.
    event->accept();
}
