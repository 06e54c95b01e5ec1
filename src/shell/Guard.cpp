/*
 * Decides where an exception ends up once a guard template in the header has caught it. Failures
 * of a command are logged and then go to the installed reporter or a message box; other exceptions
 * go to the installed handler or to stderr. If reporting a command's failure raises in turn, that
 * falls through to the unhandled path. Both hooks are process-wide function objects, empty until
 * one is set.
 */
#include "shell/Guard.h"

#include "core/Exceptions.h"
#include "shell/Logging.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <cstdio>

namespace Guard {

namespace {

// A function-local static is built on first use, so a handler can be installed or called even
// while other globals are still being initialised.
ExceptionHandler& Unhandled() {
    static ExceptionHandler handler;
    return handler;
}

FailureReporter& Reporter() {
    static FailureReporter reporter;
    return reporter;
}

void WriteToStderr(const std::exception& e) {
    std::fprintf(stderr, "Unhandled %s\n", Describe(e).toLocal8Bit().constData());
}

// A window-modal box that does not wait: the command that failed has returned before it shows.
void ShowFailure(const QString& message, const QString& detail) {
    QWidget* over = QApplication::activeWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Corvinet"), message, QMessageBox::Ok, over);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detail);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With no active window there is nothing to be modal over, so the box blocks the whole
    // application instead.
    box->setWindowModality(over ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

}  // namespace

// The handler moved out is returned so that the caller can put it back later. Passing an empty one
// restores the output to stderr.
ExceptionHandler SetUnhandledHandler(ExceptionHandler handler) {
    return std::exchange(Unhandled(), std::move(handler));
}

void ReportUnhandled(const std::exception& e) noexcept {
    try {
        if (Unhandled())
            Unhandled()(e);
        else
            WriteToStderr(e);
    } catch (...) {
        // A failing handler must not take the process down from inside a callback.
        WriteToStderr(e);
    }
}

FailureReporter SetCommandFailureReporter(FailureReporter reporter) {
    return std::exchange(Reporter(), std::move(reporter));
}

void ReportCommandFailure(const std::exception& e) noexcept {
    try {
        // Logged before anything is shown, so a reporter that raises does not cost the log its
        // entry.
        Logging::WriteLine(QStringLiteral("A command failed: ") + Describe(e));
        const auto* runtime = dynamic_cast<const RuntimeException*>(&e);
        const QString detail = runtime ? runtime->Message() : QString::fromUtf8(e.what());
        const QString message = QStringLiteral("The command could not be completed.");
        if (Reporter())
            Reporter()(message, detail);
        else if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            ShowFailure(message, detail);
    } catch (const std::exception& again) {
        // The new exception is passed on here because the original was already handed to the log;
        // one of unknown type cannot be described, so the original goes instead.
        ReportUnhandled(again);
    } catch (...) {
        ReportUnhandled(e);
    }
}

// The casts also match derived classes. A std::bad_alloc matches none, so Guard::Command sends it
// down the unhandled path.
bool FromOutside(const std::exception& e) {
    return dynamic_cast<const IOException*>(&e) || dynamic_cast<const KeychainException*>(&e) ||
           dynamic_cast<const JSONException*>(&e) || dynamic_cast<const XMLException*>(&e) ||
           dynamic_cast<const UnsupportedFormatException*>(&e);
}

QString Describe(const std::exception& e) {
    if (const auto* runtime = dynamic_cast<const RuntimeException*>(&e))
        return QString::fromLatin1(runtime->TypeName()) + QStringLiteral(": ") + runtime->Message();
    return QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
}

void EndFailed(const std::function<void(const QString& why)>& fail, const QString& why) noexcept {
    try {
        if (fail) fail(why);
    } catch (const std::exception& e) {
        try {
            Logging::WriteLine(QStringLiteral("A failed request could not be ended: ") + Describe(e));
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace Guard
