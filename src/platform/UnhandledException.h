#pragma once
// The unhandled-exception path. Completion handlers and other callbacks that the platform or the
// toolkit calls must not let an exception unwind through their frames; they hand it here instead.
// The application object installs its own handler; until then the exception is written to stderr.

#include <exception>
#include <functional>
#include <stdexcept>

namespace Platform {

using UnhandledExceptionHandler = std::function<void(const std::exception&)>;

// Installs the handler (an empty one restores the default). Answers the previous handler.
UnhandledExceptionHandler SetUnhandledExceptionHandler(UnhandledExceptionHandler handler);

void ReportUnhandledException(const std::exception& e) noexcept;

// Runs fn; whatever it raises goes to ReportUnhandledException.
template <class F>
void RunGuarded(F&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        ReportUnhandledException(e);
    } catch (...) {
        ReportUnhandledException(std::runtime_error("An exception of unknown type"));
    }
}

}  // namespace Platform
