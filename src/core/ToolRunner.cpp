#include "ToolRunner.h"

#include "Paths.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <utility>

#include <fcntl.h>

namespace Core {

namespace {

std::function<void(const QString&)>& Report() {
    static std::function<void(const QString&)> report;
    return report;
}

QByteArray EnvironmentName(const char* prefix, const QString& name) {
    QByteArray envName = prefix + name.toUpper().toLatin1();
    envName.replace('-', '_');
    return envName;
}

}  // namespace

void SetToolReport(std::function<void(const QString& line)> report) {
    Report() = std::move(report);
}

QString ToolPath(const QString& name) {
    const QByteArray overridden = qgetenv(EnvironmentName("CVT_TOOL_", name).constData());
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);

    if (name == QLatin1String("defaults") || name == QLatin1String("security") ||
        name == QLatin1String("tokenquill"))
        return HelpersDir() + QLatin1Char('/') + name;
    return QStringLiteral("/usr/bin/") + name;
}

int ToolTimeoutMs(const QString& nameOrPath) {
    const QString name = QFileInfo(nameOrPath).fileName();
    bool isSet = false;
    const int overridden = qEnvironmentVariableIntValue(EnvironmentName("CVT_TOOL_TIMEOUT_", name).constData(), &isSet);
    if (isSet && overridden > 0) return overridden;
    constexpr int kMinute = 60 * 1000;
    // Archiving and exporting a large app takes long on a slow machine; the others answer at once.
    if (name == QLatin1String("xcodebuild")) return 60 * kMinute;
    if (name == QLatin1String("codesign") || name == QLatin1String("dsymutil")) return 20 * kMinute;
    if (name == QLatin1String("tokenquill") || name == QLatin1String("defaults")) return kMinute;
    // security may wait while the system asks the user to unlock the keychain.
    if (name == QLatin1String("security")) return 5 * kMinute;
    return 10 * kMinute;
}

namespace {

QString ProgramOf(const QString& nameOrPath) {
    return nameOrPath.contains(QLatin1Char('/')) ? nameOrPath : ToolPath(nameOrPath);
}

int TimeoutOf(const QString& nameOrPath, const ToolOptions& options) {
    return options.timeoutMs > 0 ? options.timeoutMs : ToolTimeoutMs(nameOrPath);
}

void Prepare(QProcess& process, const ToolOptions& options) {
    process.setProcessChannelMode(options.standardOutputOnly ? QProcess::SeparateChannels : QProcess::MergedChannels);
    if (options.inheritedFd >= 0) {
        const int fd = options.inheritedFd;
        // Only in the child, between fork and exec: no other tool ever sees the descriptor.
        process.setChildProcessModifier([fd] {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        });
    }
}

// The result of a process that has ended (or was killed for its time).
ToolResult Collect(QProcess& process, const QString& program, const ToolOptions& options, int timeoutMs,
                   bool timedOut) {
    ToolResult result;
    result.started = true;
    result.timedOut = timedOut;
    if (options.standardOutputOnly) {
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    } else {
        result.output = QString::fromUtf8(process.readAll());
    }
    if (timedOut) {
        if (!result.output.isEmpty() && !result.output.endsWith(QLatin1Char('\n'))) result.output += QLatin1Char('\n');
        const int seconds = (timeoutMs + 999) / 1000;
        const QString stopped = QStringLiteral("%1 did not finish within %2 %3 and was stopped.")
                                    .arg(QFileInfo(program).fileName())
                                    .arg(seconds)
                                    .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
        result.output += stopped + QLatin1Char('\n');
        // Every caller's tool is reported here, whether or not the caller looks at timedOut.
        if (const auto& report = Report()) report(stopped);
        result.exitStatus = -1;
        return result;
    }
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

class ProcessJob final : public ToolJob {
public:
    ProcessJob(const QString& nameOrPath, const ToolOptions& options, ToolFinishedHandler handler, QObject* parent)
        : ToolJob(parent),
          mProgram(ProgramOf(nameOrPath)),
          mOptions(options),
          mTimeoutMs(TimeoutOf(nameOrPath, options)),
          mHandler(std::move(handler)) {
        mProcess = new QProcess(this);
        Prepare(*mProcess, mOptions);
        mTimer.setSingleShot(true);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            mTimedOut = true;
            mProcess->kill();
        });
        QObject::connect(mProcess, &QProcess::started, this, [this] {
            if (!mOptions.stdinData.isEmpty()) mProcess->write(mOptions.stdinData);
            mProcess->closeWriteChannel();
            mTimer.start(mTimeoutMs);
        });
        QObject::connect(mProcess, &QProcess::finished, this, [this] {
            mTimer.stop();
            ToolResult result = Collect(*mProcess, mProgram, mOptions, mTimeoutMs, mTimedOut && !mStopped);
            if (mStopped) {
                result.stopped = true;
                result.exitStatus = -1;
            }
            Deliver(result);
        });
        QObject::connect(mProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            ToolResult result;
            result.output = mProcess->errorString();
            Deliver(result);
        });
    }

    ~ProcessJob() override { Abandon(); }

    void Start(const QStringList& arguments) { mProcess->start(mProgram, arguments, QIODevice::ReadWrite); }

    bool Running() const { return mProcess->state() != QProcess::NotRunning; }

    void Kill() {
        if (!Running()) return;
        mStopped = true;
        mProcess->kill();
    }

    void Abandon() {
        mHandler = nullptr;
        if (!Running()) return;
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(-1);
    }

private:
    // Always as an event of its own, so a handler never runs inside StartTool or Stop.
    void Deliver(const ToolResult& result) {
        if (mDelivered) return;
        mDelivered = true;
        QMetaObject::invokeMethod(
            this, [this, result] {
                if (auto handler = std::exchange(mHandler, nullptr)) handler(result);
            },
            Qt::QueuedConnection);
    }

    QString mProgram;
    ToolOptions mOptions;
    int mTimeoutMs;
    ToolFinishedHandler mHandler;
    QProcess* mProcess = nullptr;
    QTimer mTimer;
    bool mTimedOut = false;
    bool mStopped = false;
    bool mDelivered = false;
};

}  // namespace

ToolJob::~ToolJob() = default;

bool ToolJob::IsRunning() const {
    return static_cast<const ProcessJob*>(this)->Running();
}

void ToolJob::Stop() {
    static_cast<ProcessJob*>(this)->Kill();
}

ToolJob* StartTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options,
                   ToolFinishedHandler handler, QObject* parent) {
    auto* job = new ProcessJob(nameOrPath, options, std::move(handler), parent);
    job->Start(arguments);
    return job;
}

ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options) {
    const QString program = ProgramOf(nameOrPath);
    QProcess process;
    Prepare(process, options);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        ToolResult result;
        result.output = process.errorString();
        return result;
    }
    if (!options.stdinData.isEmpty()) process.write(options.stdinData);
    process.closeWriteChannel();
    const int timeout = TimeoutOf(nameOrPath, options);
    bool timedOut = false;
    if (!process.waitForFinished(timeout) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        timedOut = true;
    }
    return Collect(process, program, options, timeout, timedOut);
}

}  // namespace Core
