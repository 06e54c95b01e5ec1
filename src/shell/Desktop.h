#pragma once
// What the windows ask of the desktop and the machine: the clock, the keyboard state, opening files
// and addresses, revealing a file, moving files to the trash. One replaceable object, so tests can
// set the clock and the Shift key and record what would have been opened, revealed or trashed.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <memory>

namespace Desktop {

class Services {
public:
    virtual ~Services();
    // The current moment (UTC).
    virtual QDateTime Now();
    // Whether the Shift key is held at this moment.
    virtual bool ShiftKeyDown();
    // Opens the file or folder with its default application; false when nothing could be started.
    virtual bool OpenFile(const QString& path);
    // Opens the address in the default web browser; false when nothing could be started.
    virtual bool OpenUrl(const QUrl& url);
    // Shows the file selected in the desktop's file manager (its FileManager1 service), or opens the
    // folder that holds it when the desktop offers no such service.
    virtual bool RevealFile(const QString& path);
    // Moves the file to the desktop's trash. False with the reason in error when it could not be moved;
    // the file is then left where it was. inTrash, when given, receives where it now lies.
    virtual bool MoveToTrash(const QString& path, QString* error, QString* inTrash = nullptr);
    // Puts a file that MoveToTrash moved (inTrash as it answered) back at path, which must be free,
    // and removes what the trash noted of it. False with the reason in error when it could not.
    virtual bool PutBackFromTrash(const QString& inTrash, const QString& path, QString* error);
};

// The services in use (the real desktop unless a test replaced them).
Services& Current();
// Replaces the services (nullptr restores the real desktop). For tests and screenshots.
void SetServices(std::unique_ptr<Services> services);

// Shortcuts of Current().
QDateTime Now();

}  // namespace Desktop
