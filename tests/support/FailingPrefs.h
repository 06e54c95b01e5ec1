#pragma once
// Settings that cannot be written, as on a read-only or full disk, also when the tests run as root
// (file modes do not stop root, but nothing can be renamed over a folder). While it lives, a folder
// stands where prefs.conf is written, the notice of the store may be shown again, every message box
// is answered and recorded, and an exception that reaches a boundary of the toolkit (the unhandled
// path, or a command's failure report) is recorded instead of ending the application or being shown. Make it after Prefs::Load: a load would keep the folder away.

#include "MessageBoxAnswerer.h"

#include "shell/Guard.h"
#include "shell/Prefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace TestSupport {

class FailingPrefs {
public:
    FailingPrefs() : mPath(Prefs::PrefFile()) {
        Prefs::Testing::ResetNotice();
        QFile::remove(mPath);
        mBlocked = QDir().mkdir(mPath);
        mPrevious = Guard::SetUnhandledHandler([this](const std::exception& e) { unhandled << e.what(); });
        mPreviousReporter = Guard::SetCommandFailureReporter(
            [this](const QString&, const QString& detail) { unhandled << detail; });
    }
    ~FailingPrefs() {
        Guard::SetUnhandledHandler(mPrevious);
        Guard::SetCommandFailureReporter(mPreviousReporter);
        QDir().rmdir(mPath);
    }
    FailingPrefs(const FailingPrefs&) = delete;
    FailingPrefs& operator=(const FailingPrefs&) = delete;

    bool Blocked() const { return mBlocked; }
    const QString& Path() const { return mPath; }
    // The boxes telling that the settings cannot be saved, once the loop has shown what was due.
    QStringList Notices() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QStringList notices;
        for (const auto& box : boxes.Boxes())
            if (box.text == QLatin1String("Corvinet cannot save its settings.")) notices << box.informativeText;
        return notices;
    }

    MessageBoxAnswerer boxes;
    QStringList unhandled;

private:
    QString mPath;
    bool mBlocked = false;
    Guard::ExceptionHandler mPrevious;
    Guard::FailureReporter mPreviousReporter;
};

}  // namespace TestSupport
