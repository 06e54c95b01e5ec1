#pragma once
// The one way the system starts a command-line tool: a program and an argument list (never a shell
// string), run synchronously or started with a handler that gets the result as an event of the loop;
// standard output and error come back together with the exit status.
//
// Each tool runs in a process group of its own, and stopping it (its time ran out, ToolJob::Stop,
// a job deleted while its tool runs) ends the whole group: the tool and whatever it started. A tool
// also dies with the thread that started it (the kernel's parent-death signal follows that thread,
// not the process), so it never runs on after the application: start tools from the main thread or
// from a thread that outlives them (RunTool waits for its tool, so any thread serves for it).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace Core {

struct ToolResult {
    QString output;       // standard output and standard error together, as UTF-8 text
    QString errorOutput;  // standard error alone, when it was kept apart (standardOutputOnly)
    int exitStatus = -1;  // the tool's exit status; -1 when it could not be started, crashed or was stopped
    bool started = false;
    bool timedOut = false;  // stopped after its time ran out; output then ends with a line that says so
    bool stopped = false;   // stopped by its caller (ToolJob::Stop) before it ended
    bool outputCut = false;  // output or errorOutput holds only the tail of what the tool wrote
    bool outputTooLarge = false;  // stopped as it wrote more than maxOutputBytes; exitStatus is -1
};

// What a caller that only shows a tool's words (a failure's message) keeps of each stream.
inline constexpr qsizetype kToolOutputTail = 64 * 1024;

struct ToolOptions {
    // Written to the tool's standard input, which is then closed.
    QByteArray stdinData;
    // Output holds the standard output alone (for a tool whose output is a value, which a warning
    // on standard error must not spoil); standard error comes back in errorOutput.
    bool standardOutputOnly = false;
    // How long the tool may run before it is stopped; 0 takes ToolTimeoutMs of the tool.
    int timeoutMs = 0;
    // An open descriptor (close-on-exec) that this tool alone inherits under the same number, so
    // that data can be handed over as /dev/fd/N without a file on disk, or so that a lock on it
    // is held for as long as the tool or anything it started lives.
    int inheritedFd = -1;
    // When above 0, only the last this many bytes of each stream are kept, cut as they arrive, so a
    // tool that floods its output costs no more memory than that; a stream that lost its beginning
    // starts with a line that says so (and outputCut is set). RunTool cuts standard error kept apart
    // beside a silent standard output after each of its short waits.
    qsizetype keptTailBytes = 0;
    // When above 0, a tool whose two streams together bring more than this many bytes is stopped at
    // once and nothing past the limit is read (outputTooLarge is set): for a tool whose output is a
    // small value, so that one that floods its output neither costs memory nor runs on.
    qsizetype maxOutputBytes = 0;
};

// Where each tool is. "defaults", "security" and "tokenquill" are the bundle's own helpers
// (Contents/Helpers); the other macOS tools keep their macOS paths. An environment variable
// CVT_TOOL_<NAME> (upper case, "-" as "_") points any of them elsewhere.
QString ToolPath(const QString& name);

// How long the named tool (or the program at a path, by its file name) may run: generous, so that
// only a tool that hangs meets the limit, and the interface never waits for ever. An environment
// variable CVT_TOOL_TIMEOUT_<NAME> (milliseconds) sets another limit, as tests do.
int ToolTimeoutMs(const QString& nameOrPath);

// Where the runner reports each tool it had to stop (the log, once it is open). The line names the
// tool and its limit only: arguments and output can hold secrets.
void SetToolReport(std::function<void(const QString& line)> report);

// Runs the named tool (looked up through ToolPath) or, when the name holds a "/", that program.
ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options);
inline ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments,
                          const QByteArray& stdinData = {}, bool standardOutputOnly = false) {
    ToolOptions options;
    options.stdinData = stdinData;
    options.standardOutputOnly = standardOutputOnly;
    return RunTool(nameOrPath, arguments, options);
}

// A tool started by StartTool. Deleting the job (or its parent) kills a tool still running and
// its handler is never called.
class ToolJob : public QObject {
public:
    ~ToolJob() override;
    bool IsRunning() const;
    // Kills the tool; the handler then gets a result with stopped set, as an event of the loop.
    void Stop();

protected:
    explicit ToolJob(QObject* parent) : QObject(parent) {}
};

using ToolFinishedHandler = std::function<void(const ToolResult& result)>;

// Starts the tool as RunTool would and returns at once, so the event loop keeps running while the
// tool does; the handler gets the result once, as an event of the loop (a tool that cannot be
// started too, never from inside this call).
ToolJob* StartTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options,
                   ToolFinishedHandler handler, QObject* parent = nullptr);

}  // namespace Core
