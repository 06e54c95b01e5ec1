#pragma once
// What the profile commands do to the files of the profiles folder and the addresses they open or
// call, kept apart from the window so that each rule has one home. A command never touches a file
// that does not hold the profile the list shows for it: the file may have been replaced since the
// list was read, or it may belong to another copy of the same UUID.

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Apple {
class ProvisioningProfile;
}

namespace ProfileFiles {

// Whether an id at Apple may enter a request: letters and digits only, not empty.
bool IsAppleID(const QString& id);

// The developer web site: https://developer.apple.com, or the address in CVT_DEVELOPER_SITE_URL.
QUrl DeveloperSiteBaseUrl();
// The page of the profile with that id at Apple on the developer web site (the id percent-encoded).
QUrl ProfilePageUrl(const QString& appleID);
// The API address that deletes the profile with that id at Apple (the id percent-encoded).
QUrl ProfileDeleteUrl(const QString& appleID);

// Where the profile is installed, as the file system's bytes: the file it was read from, under the
// name the folder listed (which need not be UTF-8); for a profile known only at Apple, where it
// would be installed. "" with the reason when the profiles folder cannot be determined or its UUID
// cannot name a file.
QByteArray PathOf(const Apple::ProvisioningProfile& profile, QString* error);

// Whether anything (a dangling link too) stands at the path.
bool Present(const QByteArray& path);

// The path as text for Qt's file classes, when the text names the same file; "" when the path's
// bytes are not UTF-8 and no text could name it.
QString TextPath(const QByteArray& path);

enum class FileState {
    Missing,    // nothing at the profile's path
    Holds,      // the file holds exactly the profile's bytes
    Different,  // something else is there (or it cannot be read)
};

// The installed file of the profile (its path in the profiles folder) compared with its bytes. path
// receives that path; error the reason when it cannot be had (no folder, a UUID that cannot name a
// file), in which case the answer is Different.
FileState StateOfFile(const Apple::ProvisioningProfile& profile, QByteArray* path, QString* error);

// Why a command cannot act on a profile whose listed file is gone ("" when that is not the case):
// the file the row was read from cannot be removed, and its bytes cannot be written again.
QString ListedFileGone(const Apple::ProvisioningProfile& profile, FileState state);

// Installs the profile's bytes under its file name, making the profiles folder when it is
// missing; the bytes are written beside it first and take the name only where nothing stands, so
// no file is ever overwritten and none is seen half-written. A file that already holds the bytes
// is left as it is. For a profile known only at Apple, a file with other bytes under its name (put
// back from the trash, copied in) is moved to the trash first; movedAside then names it, also when
// the write fails after. An installed profile whose file now holds something else is left alone:
// writing the bytes read earlier would undo that change; one whose file is gone has no bytes left
// to write. False with the reason in error when nothing could be installed.
bool Install(const Apple::ProvisioningProfile& profile, QString* error, QString* movedAside = nullptr);

// Moves the profile's installed file to the desktop's trash. Missing: nothing to do for a profile
// that was not read from a file (true, moved false), a failure for one that was. A file that holds
// something else, or that the trash refuses, stays: false with the reason.
bool MoveToTrash(const Apple::ProvisioningProfile& profile, bool* moved, QString* error);

// Whether the trash would take the installed file at path now, changing nothing: false with the
// reason as MoveToTrash gives it. So that a command that ends in moves refuses before its first.
bool TrashWouldTake(const QByteArray& path, QString* error);

// "Name (UUID): reason", one line of a summary of what failed.
QString FailureLine(const Apple::ProvisioningProfile& profile, const QString& reason);

}  // namespace ProfileFiles
