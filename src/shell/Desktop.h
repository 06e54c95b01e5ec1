#pragma once
// What the windows ask of the desktop and the machine: the clock, the keyboard state, opening files
// and addresses, revealing a file, moving files to the trash. One replaceable object, so tests can
// set the clock and the Shift key and record what would have been opened, revealed or trashed.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace Desktop {

// How an open or a reveal ended: "" when it worked, else the reason for the user.
using Finished = std::function<void(const QString& failure)>;

class Services {
public:
    virtual ~Services();
    // The current moment (UTC).
    virtual QDateTime Now();
    // Whether the Shift key is held at this moment.
    virtual bool ShiftKeyDown();
    // Opens the file or folder with its default application, through the desktop's opener
    // (xdg-open), and returns at once; done gets the outcome later, as an event of the loop. The
    // opener's exit status decides; one still running after OpenerSettleMs has found an application
    // and waits for it, which counts as opened (it is left to run).
    virtual void OpenFile(const QString& path, Finished done);
    // The same for an address, in the default web browser.
    virtual void OpenUrl(const QUrl& url, Finished done);
    // Shows the file selected in the desktop's file manager (its FileManager1 service), or opens the
    // folder that holds it when the desktop offers no such service. Returns at once, as OpenFile.
    virtual void RevealFile(const QString& path, Finished done);
    // Whether the desktop's trash would take the item at path now, changing nothing: false with the
    // reason in error (a trash folder that is not a writable folder of the user's, a volume without a
    // usable trash), so that work which ends in a move to the trash can refuse before it starts.
    virtual bool CanTrash(const QString& path, QString* error);
    // Moves the file to the desktop's trash, in a few renames, never by a copy. False with the reason
    // in error when it could not be moved; the file is then left where it was. inTrash, when given,
    // receives where it now lies.
    virtual bool MoveToTrash(const QString& path, QString* error, QString* inTrash = nullptr);
    // Puts a file that MoveToTrash moved (inTrash as it answered) back at path, which must be free,
    // and removes what the trash noted of it. False with the reason in error when it could not.
    virtual bool PutBackFromTrash(const QString& inTrash, const QString& path, QString* error);
};

// The services in use (the real desktop unless a test replaced them).
Services& Current();
// Replaces the services (nullptr restores the real desktop). For tests and screenshots.
void SetServices(std::unique_ptr<Services> services);

// How long an opener that has not ended yet is waited for: 5 seconds, or what SetOpenerSettleMs set
// (tests shorten it; 0 or less restores 5 s).
int OpenerSettleMs();
void SetOpenerSettleMs(int ms);

// Writes one log line for a failed open: what could not be opened (message), where, and why.
void LogFailure(const QString& message, const QString& target, const QString& failure);

// A handler for OpenFile, OpenUrl or RevealFile that, when opening failed, logs it and hands the
// message (what could not be opened) and an explanation (the target and the reason) to tell.
using Teller = std::function<void(const QString& message, const QString& explanation)>;
Finished TellFailure(const QString& message, const QString& target, Teller tell);
// The same, told in a message box over parent (application-modal when parent is gone or none).
Finished TellFailure(const QString& message, const QString& target, QWidget* parent);

// Shortcuts of Current().
QDateTime Now();

}  // namespace Desktop
