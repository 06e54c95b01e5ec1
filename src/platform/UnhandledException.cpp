/*
 * Keeps one process-wide handler and passes reported exceptions to it, or to stderr while it is
 * empty.
 */
#include "platform/UnhandledException.h"

#include "core/Exceptions.h"

#include <cstdio>

namespace Platform {

namespace {
// A function-local static is built on first use, so a handler can be installed even during the
// start-up of other static objects.
UnhandledExceptionHandler& Handler() {
    static UnhandledExceptionHandler handler;
    return handler;
}

void WriteToStderr(const std::exception& e) {
    const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
    std::fprintf(stderr, "Unhandled %s: %s\n", runtime ? runtime->TypeName() : "exception", e.what());
}
}  // namespace

UnhandledExceptionHandler SetUnhandledExceptionHandler(UnhandledExceptionHandler handler) {
    // Swapping hands the old handler back, so a caller can restore it later.
    return std::exchange(Handler(), std::move(handler));
}

void ReportUnhandledException(const std::exception& e) noexcept {
    try {
        if (Handler())
            Handler()(e);
        else
            WriteToStderr(e);
    } catch (...) {
        // A failing handler must not take the process down from inside a callback.
        WriteToStderr(e);
    }
}

}  // namespace Platform
