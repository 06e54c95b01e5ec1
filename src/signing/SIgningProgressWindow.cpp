/*
 * Shows a fixed busy display during a run and guards its own lifetime with two flags. One lets a
 * close request through only after CloseSheet, so a user's close or Escape is ignored; the other
 * makes the first paint, and no later one, emit Drawn.
 */
#include "SIgningProgressWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

SIgningProgressWindow::SIgningProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Signing Application"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(600, 102);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(false);

    // Fixed places, locked to the left and top: resizing moves nothing.
    mProgressBar1 = new QProgressBar(this);
    mProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    mProgressBar1->setGeometry(20, 62, 560, 20);
    mProgressBar1->setRange(0, 0);  // indeterminate: the run reports no amount
    mProgressBar1->setTextVisible(false);

    mLabel1 = new QLabel(QStringLiteral("Signing Application"), this);
    mLabel1->setObjectName(QStringLiteral("Label1"));
    mLabel1->setGeometry(20, 20, 560, 20);
    mLabel1->setWordWrap(false);

    setTabOrder(mProgressBar1, mLabel1);
}

void SIgningProgressWindow::CloseSheet() {
    // Set before close(), because closeEvent ignores the request otherwise. The sheet deletes
    // itself once closed, so callers must not keep using the pointer.
    mClosing = true;
    close();
}

void SIgningProgressWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (mDrawn) return;
    // Set before the signal, so a repaint caused by a receiver does not emit it again.
    mDrawn = true;
    emit Drawn();
}

void SIgningProgressWindow::closeEvent(QCloseEvent* event) {
    if (mClosing) QDialog::closeEvent(event);
    else event->ignore();
}

void SIgningProgressWindow::reject() {
    // Escape must not take the sheet away while the run works.
    if (mClosing) QDialog::reject();
}
