#pragma once
// The about box: the application icon, the name, the version line, the copyright notice and a word
// of thanks. One window at a time; the About command brings the open one to the front.

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    // The year the copyright notice starts with; later years show it as a range.
    static constexpr int kFirstYear = 2024;

    // Shows the open about window, brought to the front, or a new one when none is open.
    static void ShowShared();
    // The open about window; nullptr when none is open.
    static AboutWindow* Shared();

    // "Version 3.1b2 (3.1.0.2.2)": trailing zero parts dropped from the short form, the stage letter
    // and build number for development, alpha and beta builds, and every number in the long form.
    static QString VersionLine(int major, int minor, int bug, int stageCode, int nonRelease);
    // In a year after firstYear the first occurrence of firstYear becomes "firstYear-year".
    static QString ApplyYearRule(const QString& notice, int firstYear, int year);

    // The picture of the bundle's App.icns; null when the file is missing or unreadable.
    const QImage& AppIcon() const { return mAppIcon; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AboutWindow();
    void UpdateColors();

    QImage mAppIcon;
    QLabel* mAppName = nullptr;
    QLabel* mVersionNumber = nullptr;
    QLabel* mCopyrightNotice = nullptr;
    QLabel* mSpecialCredits = nullptr;

    static QPointer<AboutWindow> sShared;
};
