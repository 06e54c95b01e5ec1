#pragma once
// The one guard of every place where Qt or the platform calls our code. No exception crosses such a
// frame; what happens to one depends on the kind of boundary, one rule each:
//
// - Reply: a handler of a network reply or a tool's result. Whatever it raises ends its request as
//   failed: `fail` gets the description, and the request reports as it does for any other failure
//   (so no waiting sheet stays up). Should `fail` raise too, that is logged.
// - Command: a user's command (a menu item, a button, a field's edit, a context menu). A failure the
//   user's surroundings can cause (a file or disk, the keychain, a document that cannot be read:
//   FromOutside) is logged and shown to the user, and the application goes on. Anything else is a
//   fault of ours and takes the unhandled path.
// - Unexpected: any other callback (painting, layout, timers, the message bus, completion handlers).
//   Nothing there is meant to fail: what it raises takes the unhandled path, which the application
//   object answers by reporting the failure and quitting.

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

namespace Guard {

using ExceptionHandler = std::function<void(const std::exception&)>;
using FailureReporter = std::function<void(const QString& message, const QString& detail)>;

// The unhandled path. The application object installs its handler; until then an exception is
// written to stderr. Answers the previous handler.
ExceptionHandler SetUnhandledHandler(ExceptionHandler handler);
void ReportUnhandled(const std::exception& e) noexcept;

// Where a command's failure is shown. By default a message box over the active window; tests set
// their own. Answers the previous reporter.
FailureReporter SetCommandFailureReporter(FailureReporter reporter);
void ReportCommandFailure(const std::exception& e) noexcept;

// Whether the failure comes from outside the program (a file, the disk, the keychain, a document
// that cannot be read) rather than from a fault of its own.
bool FromOutside(const std::exception& e);

// The exception's type name and message, for the log and for a reply that ends as failed.
QString Describe(const std::exception& e);

template <class F>
void Unexpected(F&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        ReportUnhandled(e);
    } catch (...) {
        ReportUnhandled(std::runtime_error("An exception of unknown type"));
    }
}

template <class F>
void Command(F&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        if (FromOutside(e))
            ReportCommandFailure(e);
        else
            ReportUnhandled(e);
    } catch (...) {
        ReportUnhandled(std::runtime_error("An exception of unknown type"));
    }
}

void EndFailed(const std::function<void(const QString& why)>& fail, const QString& why) noexcept;

template <class F>
void Reply(F&& fn, const std::function<void(const QString& why)>& fail) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        EndFailed(fail, Describe(e));
    } catch (...) {
        EndFailed(fail, QStringLiteral("An exception of unknown type"));
    }
}

}  // namespace Guard
