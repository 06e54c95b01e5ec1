/*
 * Opens files and addresses by running the desktop's opener, asks the file manager over D-Bus to
 * show a file, and passes trash work on to Trash. An open creates an OpenerRun, which reports one
 * outcome and deletes itself when its process ends; Deliver then queues that outcome on the
 * application's event loop. A reveal falls back to the same path when the bus or the file manager
 * fails. The services object, the settle time and the set of runs are globals without a lock, so
 * they belong to one thread.
 */
#include "Desktop.h"

#include "Guard.h"
#include "Helpers.h"
#include "Logging.h"
#include "Trash.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

namespace Desktop {

namespace {

// Null until Current() is first called, and again after SetServices(nullptr); the next Current()
// then makes the real one.
std::unique_ptr<Services> gServices;

constexpr int kDefaultSettleMs = 5000;
int gSettleMs = 0;

const QString kOpener = QStringLiteral("xdg-open");

// Hands the outcome to done as an event of its own, never inside the call that asked.
void Deliver(const Finished& done, const QString& failure) {
    if (!done) return;
    // The application object is the context, so it must exist and done runs on its thread. The
    // lambda holds copies, so the caller may be gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, failure] { Guard::Unexpected([&] { done(failure); }); },
        Qt::QueuedConnection);
}

// What the opener's exit status says (xdg-open's documented statuses).
QString OpenerFailure(const QString& program, int status) {
    switch (status) {
    case 2:
        return QStringLiteral("It does not exist (%1 ended with status 2).").arg(program);
    case 3:
        return QStringLiteral("No application on this desktop opens it (%1 ended with status 3).").arg(program);
    case 4:
        return QStringLiteral("The application that should open it failed (%1 ended with status 4).").arg(program);
    // Covers the remaining statuses: 1 gives "xdg-open ended with status 1." Status 0 is success
    // and is sorted out by the caller.
    default:
        return QStringLiteral("%1 ended with status %2.").arg(program).arg(status);
    }
}

class OpenerRun;

// The runs whose opener still runs. Never destroyed: destroying a run would kill its opener, so at
// quit the runs left here are let go as they are (their openers, and the applications they wait for,
// go on); held here, they stay reachable rather than leaked.
QSet<OpenerRun*>& RunningOpeners() {
    static auto* running = new QSet<OpenerRun*>;
    return *running;
}

// One run of the opener. It is nobody's child: an opener that waits for the application it started
// (as xdg-open does outside the big desktops) is left to run, also after this process has quit,
// and the run goes when the opener ends.
class OpenerRun : public QObject {
public:
    // The bare file name is kept for messages only: "/usr/bin/xdg-open" is shown as "xdg-open",
    // while the full path is what runs.
    OpenerRun(const QString& program, Finished done) : mName(QFileInfo(program).fileName()), mDone(std::move(done)) {
        RunningOpeners().insert(this);
        // No pipe ties the opener, or what it starts, to this process.
        mProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        mProcess.setStandardInputFile(QProcess::nullDevice());
        mProcess.setProgram(program);
        mSettle.setSingleShot(true);
        connect(&mSettle, &QTimer::timeout, this, [this] { Report(QString()); });
        // The clock starts once the process runs, so a slow launch does not use up the settle
        // time.
        connect(&mProcess, &QProcess::started, this, [this] { mSettle.start(OpenerSettleMs()); });
        // May come long after the timer has reported success. Report then does nothing, and only
        // the clean-up is left.
        connect(&mProcess, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            mSettle.stop();
            Report(status == QProcess::NormalExit && code == 0
                       ? QString()
                       : status == QProcess::NormalExit ? OpenerFailure(mName, code)
                                                        : QStringLiteral("%1 stopped unexpectedly.").arg(mName));
            // Deferred because mProcess, a member of this object, is still emitting the signal.
            deleteLater();
        });
        connect(&mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            // A failed start is the one error that finished does not follow. A crash raises both
            // signals and is reported there, so handling it here too would be wrong.
            if (error != QProcess::FailedToStart) return;
            Report(QStringLiteral("%1 could not be started: %2").arg(mName, mProcess.errorString()));
            deleteLater();
        });
    }

    ~OpenerRun() override { RunningOpeners().remove(this); }

    void Start(const QString& target) {
        // The target is one argument and passes through no shell, so spaces and quotes in it need
        // no escaping.
        mProcess.setArguments({target});
        mProcess.start();
    }

private:
    void Report(const QString& failure) {
        // Emptying mDone first makes the first report the only one, whether it comes from the
        // timer, the exit or a failed start.
        if (auto done = std::exchange(mDone, nullptr)) Deliver(done, failure);
    }

    QString mName;
    Finished mDone;
    QProcess mProcess;
    QTimer mSettle;
};

// The run is not returned: it registers itself in RunningOpeners and is deleted after its process
// ends. A missing opener is also reported through Deliver, so done is never called from inside
// this function.
void StartOpener(const QString& target, Finished done) {
    const QString program = QStandardPaths::findExecutable(kOpener);
    if (program.isEmpty()) {
        Deliver(done, QStringLiteral("No program opens files or addresses on this desktop (%1 was not found).").arg(kOpener));
        return;
    }
    (new OpenerRun(program, std::move(done)))->Start(target);
}

}  // namespace

Services::~Services() = default;

QDateTime Services::Now() {
    return QDateTime::currentDateTimeUtc();
}

bool Services::ShiftKeyDown() {
    // Asks the window system for the present state; keyboardModifiers() would give the state as of
    // the last event received.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void Services::OpenFile(const QString& path, Finished done) {
    // An absolute path starts with a slash, so a file named "-x" cannot be taken for an option of
    // the opener.
    StartOpener(QFileInfo(path).absoluteFilePath(), std::move(done));
}

void Services::OpenUrl(const QUrl& url, Finished done) {
    StartOpener(url.toString(QUrl::FullyEncoded), std::move(done));
}

void Services::RevealFile(const QString& path, Finished done) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString folder = QFileInfo(absolute).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        StartOpener(folder, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // The call does not block. No answer within 5000 ms arrives as an error and leads to the
    // fallback below.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The lambda holds copies and not this object, so the services may be replaced while the call
    // is pending.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, done] {
        watcher->deleteLater();
        // No such service, a refusal and a time-out all end here; done then hears how opening the
        // folder went.
        if (watcher->isError())
            StartOpener(folder, done);
        else
            Deliver(done, QString());
    });
}

bool Services::CanTrash(const QString& path, QString* error) {
    return Trash::Check(QFile::encodeName(path), error);
}

bool Services::MoveToTrash(const QString& path, QString* error, QString* inTrash) {
    QByteArray where;
    // On failure inTrash is left untouched; error carries the reason.
    if (!Trash::Move(QFile::encodeName(path), error, &where)) return false;
    if (inTrash) *inTrash = QFile::decodeName(where);
    return true;
}

bool Services::PutBackFromTrash(const QString& inTrash, const QString& path, QString* error) {
    return Trash::PutBack(QFile::encodeName(inTrash), QFile::encodeName(path), error);
}

// The reference is valid only until the next SetServices, which destroys the object, so callers
// should not keep it.
Services& Current() {
    if (!gServices) gServices = std::make_unique<Services>();
    return *gServices;
}

void SetServices(std::unique_ptr<Services> services) {
    gServices = std::move(services);
}

int OpenerSettleMs() {
    // After SetOpenerSettleMs(50) this gives 50; 0 or -1 gives 5000. A run reads it when its
    // process starts, so a later change does not affect a timer already running.
    return gSettleMs > 0 ? gSettleMs : kDefaultSettleMs;
}

void SetOpenerSettleMs(int ms) {
    gSettleMs = ms;
}

void LogFailure(const QString& message, const QString& target, const QString& failure) {
    // The three values go in with one arg call, so a "%3" inside a path or address stays as it is;
    // chained calls would replace it.
    Logging::WriteLine(QStringLiteral("%1 %2: %3").arg(message, target, failure));
}

Finished TellFailure(const QString& message, const QString& target, Teller tell) {
    // Keeps its own copies, since the outcome arrives later. Success is silent, and without a tell
    // the failure is only logged.
    return [message, target, tell = std::move(tell)](const QString& failure) {
        if (failure.isEmpty()) return;
        LogFailure(message, target, failure);
        if (tell) tell(message, QStringLiteral("%1\n\n%2").arg(target, failure));
    };
}

Finished TellFailure(const QString& message, const QString& target, QWidget* parent) {
    // The window may be closed before the outcome arrives; the QPointer is then null and the box
    // opens without a parent.
    const QPointer<QWidget> window(parent);
    return TellFailure(message, target, [window](const QString& text, const QString& explanation) {
        Helpers::MsgBoxPlus(window, text, explanation, QStringLiteral("OK"));
    });
}

QDateTime Now() {
    return Current().Now();
}

}  // namespace Desktop
