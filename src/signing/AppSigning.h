#pragma once
// The signing run: an iOS app bundle is copied into a private work folder, signed, archived and
// exported there, and on success what the run made is placed next to the chosen bundle.

#include "core/ToolRunner.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

namespace AppSigning {

// Signs, archives and exports the bundle (entitlements: a property list whose root is a dictionary,
// or an empty file reference for none) for the developer team. True when the export succeeded and
// the results are next to the chosen bundle: the signed app in its place, every other result beside
// it (an item of the same name moved to the trash first; the chosen entitlements file is never
// touched). A failed run changes nothing next to the chosen bundle. A bundle that is a link is
// copied from where the link leads. Failures are shown as they happen. Raises NilObjectException
// when app is missing; any exception of the steps passes to the caller, and the run's folder is
// removed whatever happens. One run at a time: a call while a run is under way is refused.
bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID);

// Whether a run is under way.
bool RunUnderWay();
// Stops the run under way: its tool is stopped, no further tool starts, and the run ends as failed
// without placing anything next to the chosen bundle.
void StopRun();

// Runs one of the run's tools (codesign, dsymutil, xattr, xcodebuild) and waits for it while the
// event loop goes on, so windows repaint and the progress sheet moves. After StopRun, or when the
// application leaves its event loops, the tool is stopped and the result says so.
Core::ToolResult RunToolWaiting(const QString& tool, const QStringList& arguments);

// Removes what runs of earlier processes left in the private temporary folder (a run that was
// killed keeps its folder, and the staging folder of its copy-back) when no run is under way. A
// folder of a run that another process still works in stays.
void RemoveLeftovers();

// The folder reached by the names below base, each made when missing. Empty when base is empty or a
// folder cannot be made.
QFileInfo CreateDirectory(const QFileInfo& base, const QStringList& names);

// Removes the folder with everything in it.
bool DeleteTempFolder(const QFileInfo& folder);

// The tools the run needs (codesign, xcodebuild, dsymutil, xattr) that are not where the tool table
// says, each as its name and path: "codesign (/usr/bin/codesign)". Empty when all are there.
QStringList MissingTools();

// What a successful run places next to the chosen bundle.
struct CopyBack {
    QString fromDir;       // absolute: the folder whose items are placed
    QString toDir;         // absolute: where they go
    QString replacedName;  // the item of toDir that the item of that name replaces outright (the chosen bundle)
    QStringList kept;      // paths never written, moved or trashed: an item that would land there is left out
    QString journal;       // where the staging folder is recorded, so a killed run's one can be removed later
};
// Copies every item of fromDir into a staging folder inside toDir first, then moves each item of
// toDir in the way (other than the replaced one) to the desktop's trash, then puts the items in
// place, the replaced one last, so toDir never holds a half-written item. When a copy fails or the
// trash refuses an item, nothing is put in place. Answers one line per failure.
QStringList CopyItemsBack(const CopyBack& copy);

// Where the pipeline's and the Sign command's messages go: a plain modal message box, unless a test
// put a handler of its own in place (nullptr restores the message box). Answers the previous one.
using MessageHandler = std::function<void(const QString& message, const QString& explanation)>;
MessageHandler SetMessageHandler(MessageHandler handler);
void ShowMessage(const QString& message, const QString& explanation = {});

// What a tool that failed said, or, when it said nothing or was stopped, how it ended, so a failure
// never shows an empty message.
QString ToolFailureText(const QString& tool, const Core::ToolResult& result);

}  // namespace AppSigning
