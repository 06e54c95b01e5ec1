#include "ToolRunner.h"

#include "Paths.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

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
    const int fd = options.inheritedFd;
    const pid_t parent = ::getpid();
    // Only in the child, between fork and exec, and only calls that are safe there.
    process.setChildProcessModifier([fd, parent] {
        // A group of its own, so that stopping the tool reaches everything it started.
        ::setpgid(0, 0);
        // Killed with the application, even one that is killed outright, instead of running on
        // under init in a folder that the next start removes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // No other tool ever sees the descriptor.
        if (fd >= 0) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
    });
}

// Ends the tool and its process group. Before the tool has made its group (it has started
// nothing then) only the tool is there to kill; a group outlives its leader, and while it exists
// its number names no other process.
void KillGroup(QProcess& process) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}

// What is kept of one output stream: all of it, or its last `limit` bytes.
class OutputTail {
public:
    explicit OutputTail(qsizetype limit) : mLimit(limit) {}

    void Append(const QByteArray& bytes) {
        if (bytes.isEmpty()) return;
        if (mLimit <= 0) {
            mBytes += bytes;
            return;
        }
        if (bytes.size() >= mLimit) {
            mCut = mCut || !mBytes.isEmpty() || bytes.size() > mLimit;
            mBytes = bytes.last(mLimit);
            return;
        }
        mBytes += bytes;
        // Cut in steps, so that a stream of small pieces is not moved for every piece.
        if (mBytes.size() > 2 * mLimit) {
            mBytes.remove(0, mBytes.size() - mLimit);
            mCut = true;
        }
    }

    bool Cut() const { return mCut || (mLimit > 0 && mBytes.size() > mLimit); }

    QString Text() const {
        QByteArrayView kept(mBytes);
        if (!Cut()) return QString::fromUtf8(kept);
        kept = kept.last(std::min(kept.size(), mLimit));
        // What the cut left of a line goes too; without a line break, what it left of a character.
        const qsizetype lineEnd = kept.indexOf('\n');
        if (lineEnd >= 0 && lineEnd + 1 < kept.size()) kept = kept.sliced(lineEnd + 1);
        while (!kept.isEmpty() && (uchar(kept.front()) & 0xC0) == 0x80) kept = kept.sliced(1);
        return QStringLiteral("\u2026 (earlier output cut)\n") + QString::fromUtf8(kept);
    }

private:
    qsizetype mLimit;
    QByteArray mBytes;
    bool mCut = false;
};

// The tool's output streams as they are kept; standard error has its own only when the caller
// keeps the two apart.
struct Output {
    explicit Output(const ToolOptions& options)
        : separate(options.standardOutputOnly),
          out(options.keptTailBytes),
          err(options.keptTailBytes),
          limit(options.maxOutputBytes) {}
    void Drain(QProcess& process) {
        // Past the limit the tool is being stopped: what it still wrote is left unread.
        if (tooLarge) return;
        Take(process.readAllStandardOutput(), out);
        if (separate) Take(process.readAllStandardError(), err);
    }
    bool separate;
    OutputTail out, err;
    qsizetype limit;
    qint64 taken = 0;
    bool tooLarge = false;

private:
    void Take(const QByteArray& bytes, OutputTail& stream) {
        if (tooLarge || bytes.isEmpty()) return;
        if (limit > 0 && taken + bytes.size() > limit) {
            stream.Append(bytes.first(limit - taken));
            taken = limit;
            tooLarge = true;
            return;
        }
        taken += bytes.size();
        stream.Append(bytes);
    }
};

// The result of a process that has ended (or was killed for its time).
ToolResult Collect(QProcess& process, Output& output, const QString& program, const ToolOptions& options, int timeoutMs,
                   bool timedOut) {
    output.Drain(process);
    ToolResult result;
    result.started = true;
    result.timedOut = timedOut;
    result.output = output.out.Text();
    if (options.standardOutputOnly) result.errorOutput = output.err.Text();
    result.outputCut = output.out.Cut() || output.err.Cut();
    if (output.tooLarge) {
        result.outputTooLarge = true;
        result.exitStatus = -1;
        return result;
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
          mHandler(std::move(handler)),
          mOutput(options) {
        mProcess = new QProcess(this);
        Prepare(*mProcess, mOptions);
        mTimer.setSingleShot(true);
        QObject::connect(&mTimer, &QTimer::timeout, this, [this] {
            mTimedOut = true;
            KillGroup(*mProcess);
        });
        // Taken as it comes, so that what is kept is cut as it arrives.
        QObject::connect(mProcess, &QProcess::readyReadStandardOutput, this, [this] { Drain(); });
        QObject::connect(mProcess, &QProcess::readyReadStandardError, this, [this] { Drain(); });
        QObject::connect(mProcess, &QProcess::started, this, [this] {
            if (!mOptions.stdinData.isEmpty()) mProcess->write(mOptions.stdinData);
            mProcess->closeWriteChannel();
            mTimer.start(mTimeoutMs);
        });
        QObject::connect(mProcess, &QProcess::finished, this, [this] {
            mTimer.stop();
            ToolResult result = Collect(*mProcess, mOutput, mProgram, mOptions, mTimeoutMs, mTimedOut && !mStopped);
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
        KillGroup(*mProcess);
    }

    void Abandon() {
        mHandler = nullptr;
        if (!Running()) return;
        mProcess->disconnect(this);
        KillGroup(*mProcess);
        mProcess->waitForFinished(-1);
    }

private:
    void Drain() {
        const bool wasTooLarge = mOutput.tooLarge;
        mOutput.Drain(*mProcess);
        if (mOutput.tooLarge && !wasTooLarge) KillGroup(*mProcess);
    }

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
    Output mOutput;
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
    const QDeadlineTimer deadline(timeout);
    Output output(options);
    bool timedOut = false;
    // Waits for output rather than for the end, so that what is kept is cut as it arrives. A wait
    // for output ends at once when the tool has closed its output: the end is waited for then.
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            KillGroup(process);
            process.waitForFinished(-1);
            timedOut = true;
            break;
        }
        const int wait = int(std::min<qint64>(deadline.remainingTime(), 100));
        if (!process.waitForReadyRead(wait) && process.state() != QProcess::NotRunning) process.waitForFinished(wait);
        output.Drain(process);
        if (output.tooLarge) {
            KillGroup(process);
            process.waitForFinished(-1);
            break;
        }
    }
    return Collect(process, output, program, options, timeout, timedOut);
}

}  // namespace Core
