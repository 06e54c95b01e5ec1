#pragma once
// The small window an interactive update check shows while it waits for the server: the icon,
// "Checking for updates..." and Cancel. It never closes itself: Cancel (or Escape) only announces
// CancelPressed, and the check that owns the window closes it.

#include <QDialog>

class QLabel;
class QPushButton;

class UpdateCheckWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateCheckWindow(QWidget* parent = nullptr);

    // Cancel: announces CancelPressed when someone listens; otherwise nothing happens.
    void Button1_Pressed();

    // Escape behaves as Cancel.
    void reject() override;

signals:
    void CancelPressed();

protected:
    // Closing is the owner's (or the window system's) business; it is never turned into a Cancel.
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* mLabel1 = nullptr;
    QPushButton* mButton1 = nullptr;
};
