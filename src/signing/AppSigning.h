#pragma once
// The signing run: an iOS app bundle is copied into a private work folder, signed, archived and
// exported there, and on success what the run made is placed next to the chosen bundle.

#include "core/ToolRunner.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

namespace AppSigning {

// Signs, archives and exports the bundle (entitlements: a property list whose root is a dictionary,
// or an empty file reference for none) for the developer team. True when the export succeeded and
// the results are next to the chosen bundle: the signed app in its place, every other result beside
// it (an item of the same name moved to the trash first). The chosen entitlements file is never
// touched: entitlements chosen inside the app or inside an earlier result (or that are one) are
// refused before anything changes. The chosen bundle gives way only when it is
// as it was when copied: one a build wrote into meanwhile stays, and the run fails saying what
// changed. A failed or stopped run changes nothing next to the chosen bundle, nor in the trash,
// or, when another process got in the way of putting something back, says what it could not put
// back and where each of the user's items lies. Before anything is copied the run refuses a bundle
// that holds a FIFO, a device or a socket, one it could not replace, entitlements chosen inside it,
// and items in the results' way that the trash would not take. The app's Info.plist and the
// entitlements are read once and their values handed to every step; reads, copies, tree walks and
// tools run beside the event loop. A bundle that is a link is copied from where the link leads.
// Failures are shown as they happen. A path with a name that is not UTF-8 text is refused, naming
// it. Raises NilObjectException when app is missing; any exception of the steps passes to the
// caller, and the run's folder is removed whatever happens. What the tools made is checked again,
// by its names, before anything is placed. One run at a time: a call while a run
// is under way is refused.
bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID);

// Whether a run is under way.
bool RunUnderWay();
// Whether the last run to end failed and left something next to the chosen bundle, or in the
// trash, changed: its message then said what, and where each of the user's items lies. False
// after a success, and after a failure that put back all it had changed.
bool LastFailureLeftChanges();
// Stops the run under way: its tool is stopped, no further tool starts, and the run ends as failed,
// taking back what it had placed next to the chosen bundle. Once everything is placed a stop
// changes nothing: the run has succeeded.
void StopRun();

// Runs one of the run's tools (codesign, dsymutil, xattr, xcodebuild) and waits for it while the
// event loop goes on, so windows repaint and the progress sheet moves. After StopRun, or when the
// application leaves its event loops, the tool is stopped and the result says so.
Core::ToolResult RunToolWaiting(const QString& tool, const QStringList& arguments);
// `security` with the argument list, waited for in the same way: how the run reads the keychain. Its
// output is data and comes back whole.
Core::ToolResult SecurityWaiting(const QStringList& arguments);
// When the run's last keychain read did not succeed (it was stopped, ran out of time or failed),
// shows why and answers true, so the run tells that rather than that no identity matches.
bool ShowKeychainFailure();

// Runs work on a thread of its own and waits for it while the event loop goes on, as the run's
// copies do; work touches no object of the runtime and no widget. What work raises passes on.
void WaitForWork(const std::function<void()>& work);

// Copies the item at from to to (which must not exist) on a thread of its own while the event loop
// goes on; the copy's files and folders are writable by their owner, whatever the original's modes.
// A FIFO, a device or a socket is not copied. Empty when the copy is made, else why not, naming the
// item that failed ("“Bob's App.app/Frameworks/Kit.framework/Kit”: Permission denied"). After
// StopRun the copy stops and fails.
QString CopyWaiting(const QString& from, const QString& to);
// Removes a folder of ours (the run's, or one it placed) with everything in it in the same way; read-
// only folders in it are made writable first. Empty when it is gone, else why not, naming the item.
QString RemoveWaiting(const QString& path);

// The name without its extension: "Bob's App.app" gives "Bob's App".
QString WithoutExtension(const QString& name);

// Whether an item of an app's Frameworks folder, by its name's bytes, is a framework the run signs:
// one whose name ends in .framework (in any case) and is not hidden.
bool IsSignedFramework(const QByteArray& name);

// Removes what runs of earlier processes left in the private temporary folder (a run that was
// killed keeps its folder, and the staging folder of its copy-back) when no run is under way. A
// folder of a run that another process still works in stays. The hidden folder of a killed run's
// swap, which may hold the user's original app, is never removed: it goes to the trash, or stays
// where it is when the trash refuses it, and the log says where.
void RemoveLeftovers();

// The folder reached by the names below base, each made when missing. Empty when base is empty or a
// folder cannot be made.
QFileInfo CreateDirectory(const QFileInfo& base, const QStringList& names);

// Removes the folder with everything in it (a folder of ours: read-only folders in it are made
// writable first).
bool DeleteTempFolder(const QFileInfo& folder);

// The tools the run needs (codesign, xcodebuild, dsymutil, xattr) that are not where the tool table
// says, each as its name and path: "codesign (/usr/bin/codesign)". Empty when all are there.
QStringList MissingTools();

// What a successful run places next to the chosen bundle.
struct CopyBack {
    QString fromDir;       // absolute: the folder whose items are placed
    QString toDir;         // absolute: where they go
    QString replacedName;  // the item of toDir that the item of that name replaces outright (the chosen bundle)
    QStringList kept;      // paths never written, moved or trashed: an item that is or holds one refuses the placement
    QString journal;       // where the staging folder is recorded, so a killed run's one can be removed later
    // Asked once the replaced item's copy took its place, with where the replaced item lies then:
    // why it may not give way (it changed since it was copied), or empty when it may.
    std::function<QString(const QString& replacedAt)> replacedUnchanged;
};
// Copies every item of fromDir into a staging folder inside toDir first; then swaps the replaced item
// with its copy, checks it with replacedUnchanged, moves each other item of toDir in the way to the
// desktop's trash and puts the other copies in place, so toDir never holds a half-written item. A
// failure, or a stop of the run before all is placed, undoes every step: the replaced item comes
// back, what was put in place goes, and what went to the trash is put back. An undo moves only what
// the run put there: where another process put something else, that item and the user's item that
// would go there stay where they are, and nothing of the user's is removed; once an undo step
// fails, nothing more is moved or removed. When an item of toDir that a copy would replace is, or
// holds, a kept path, nothing is placed. The replaced item and the staging folder are removed
// at the end. Answers the failure: its reason, then either that nothing next to the app changed,
// or one line for each item that could not be put back, saying where it lies (leftChanges, when
// given, then becomes true).
QStringList CopyItemsBack(const CopyBack& copy, bool* leftChanges = nullptr);

// Tests: called as each step of placing the results begins, with its name: "copying" (the results
// into the staging folder), "checking" (the replaced item, once the copy took its place),
// "trashing" (each item in the way), "placing" (the other results) and "removing" (the replaced
// item and the staging folder, once all is placed). nullptr for none.
void SetPlacementObserver(std::function<void(const QString& step)> observer);

// Where the pipeline's and the Sign command's messages go: a plain modal message box, unless a test
// put a handler of its own in place (nullptr restores the message box). Answers the previous one.
using MessageHandler = std::function<void(const QString& message, const QString& explanation)>;
MessageHandler SetMessageHandler(MessageHandler handler);
void ShowMessage(const QString& message, const QString& explanation = {});

// What a tool that failed said, or, when it said nothing or was stopped, how it ended, so a failure
// never shows an empty message.
QString ToolFailureText(const QString& tool, const Core::ToolResult& result);

}  // namespace AppSigning
