#pragma once
// The one way the system starts a command-line tool: a program and an argument list (never a shell
// string), run synchronously; standard output and error come back together with the exit status.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Core {

struct ToolResult {
    QString output;       // standard output and standard error together, as UTF-8 text
    int exitStatus = -1;  // the tool's exit status; -1 when it could not be started or crashed
    bool started = false;
};

// Where each tool is. "defaults", "security" and "tokenquill" are the bundle's own helpers
// (Contents/Helpers); the other macOS tools keep their macOS paths. An environment variable
// CVT_TOOL_<NAME> (upper case, "-" as "_") points any of them elsewhere.
QString ToolPath(const QString& name);

// Runs the named tool (looked up through ToolPath) or, when the name holds a "/", that program.
// stdinData, when given, is written to the tool's standard input, which is then closed. With
// standardOutputOnly, output holds the standard output alone (for a tool whose output is a value,
// which a warning on standard error must not spoil); standard error is dropped.
ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments,
                   const QByteArray& stdinData = {}, bool standardOutputOnly = false);

}  // namespace Core
