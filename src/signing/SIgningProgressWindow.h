#pragma once
// The sheet shown on the main window while a signing run works: "Signing Application" above an
// indeterminate progress bar. It has no controls of its own and goes away only when the signing
// command closes it.

#include <QDialog>

class QLabel;
class QProgressBar;

class SIgningProgressWindow : public QDialog {
    Q_OBJECT

public:
    explicit SIgningProgressWindow(QWidget* parent = nullptr);

    QProgressBar* ProgressBar1() const { return mProgressBar1; }
    QLabel* Label1() const { return mLabel1; }

    // Closes the sheet; the only way it closes.
    void CloseSheet();

signals:
    // The sheet has been drawn once, so the user sees it before the run blocks the window.
    void Drawn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

public slots:
    void reject() override;

private:
    QProgressBar* mProgressBar1;
    QLabel* mLabel1;
    bool mClosing = false;
    bool mDrawn = false;
};
