#include "ToolRunner.h"

#include "Paths.h"

#include <QFileInfo>
#include <QProcess>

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

ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments, const ToolOptions& options) {
    const QString program = nameOrPath.contains(QLatin1Char('/')) ? nameOrPath : ToolPath(nameOrPath);
    ToolResult result;
    QProcess process;
    process.setProcessChannelMode(options.standardOutputOnly ? QProcess::SeparateChannels : QProcess::MergedChannels);
    if (options.inheritedFd >= 0) {
        const int fd = options.inheritedFd;
        // Only in the child, between fork and exec: no other tool ever sees the descriptor.
        process.setChildProcessModifier([fd] {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        });
    }
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.output = process.errorString();
        return result;
    }
    result.started = true;
    if (!options.stdinData.isEmpty()) process.write(options.stdinData);
    process.closeWriteChannel();
    const int timeout = options.timeoutMs > 0 ? options.timeoutMs : ToolTimeoutMs(nameOrPath);
    if (!process.waitForFinished(timeout) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
        result.timedOut = true;
    }
    if (options.standardOutputOnly) {
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.errorOutput = QString::fromUtf8(process.readAllStandardError());
    } else {
        result.output = QString::fromUtf8(process.readAll());
    }
    if (result.timedOut) {
        if (!result.output.isEmpty() && !result.output.endsWith(QLatin1Char('\n'))) result.output += QLatin1Char('\n');
        const int seconds = (timeout + 999) / 1000;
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

}  // namespace Core
