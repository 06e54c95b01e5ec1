#pragma once
// The folder of the installed provisioning profiles in the user's Library folder, and their listing
// while the event loop runs.

#include <QString>

#include <functional>

class QObject;

namespace Apple {

struct LocalProfiles;

// Library/MobileDevice/Provisioning Profiles when the preference "xojo_version" is 0 (or absent),
// else Library/Developer/Xcode/UserData/Provisioning Profiles. Worked out on each call, never
// created; it may not exist. "" when it cannot be determined.
QString ProfilesDirectory();

// Lists the installed profiles of the team as GetLocalProfiles does, on a worker thread while the
// event loop runs; the handler gets the listing once, as an event of the loop, with what the listing
// raised in its error (the reasons of the skipped files are not logged yet). Deleting the returned
// object (or its parent) before then drops the answer: the handler is never called.
QObject* StartLocalProfiles(const QString& teamID, std::function<void(LocalProfiles)> handler,
                            QObject* parent = nullptr);

// Writes the reasons of a listing's skipped files to the log, a listing's lines together.
void LogSkippedProfiles(const QStringList& skipped);

}  // namespace Apple
