#pragma once
// The signing run: an iOS app bundle is copied into a private work folder, signed, archived and
// exported there, and what the run made is copied back next to the chosen bundle.

#include "core/ToolRunner.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>

namespace AppSigning {

// The folders of the run under way: the run's own private folder, and inside it the app work
// folder, named like the folder that holds the chosen bundle. Empty when no run is under way.
const QFileInfo& BuildTempDir();
const QFileInfo& appTempDir();

// Signs, archives and exports the bundle (entitlements: a property list whose root is a dictionary,
// or an empty file reference for none) for the developer team. True when the export succeeded.
// Failures are shown as they happen. Raises NilObjectException when app is missing; any exception
// of the steps passes to the caller, and the run's folder is removed whatever happens.
bool Sign(const QFileInfo& app, const QFileInfo& entitlements, const QString& teamID);

// The folder reached by the names below base, each made when missing. Empty when base is empty or a
// folder cannot be made.
QFileInfo CreateDirectory(const QFileInfo& base, const QStringList& names);

// Removes the folder with everything in it.
bool DeleteTempFolder(const QFileInfo& folder);

// The tools the run needs (codesign, xcodebuild, dsymutil, xattr) that are not where the tool table
// says, each as its name and path: "codesign (/usr/bin/codesign)". Empty when all are there.
QStringList MissingTools();

// Copies every item of fromDir into toDir. Each item is copied under a temporary name first and
// then put in place in one step, replacing an item of the same name, so toDir never holds a
// half-written item. Answers one line per item that could not be copied back.
QStringList CopyItemsBack(const QString& fromDir, const QString& toDir);

// Where the pipeline's and the Sign command's messages go: a plain modal message box, unless a test
// put a handler of its own in place (nullptr restores the message box). Answers the previous one.
using MessageHandler = std::function<void(const QString& message, const QString& explanation)>;
MessageHandler SetMessageHandler(MessageHandler handler);
void ShowMessage(const QString& message, const QString& explanation = {});

// What a tool that failed said, or, when it said nothing, how it ended, so a failure never shows
// an empty message.
QString ToolFailureText(const QString& tool, const Core::ToolResult& result);

}  // namespace AppSigning
