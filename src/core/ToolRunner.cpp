#include "ToolRunner.h"

#include "Paths.h"

#include <QProcess>

namespace Core {

QString ToolPath(const QString& name) {
    QByteArray envName = "CVT_TOOL_" + name.toUpper().toLatin1();
    envName.replace('-', '_');
    const QByteArray overridden = qgetenv(envName.constData());
    if (!overridden.isEmpty()) return QString::fromLocal8Bit(overridden);

    if (name == QLatin1String("defaults") || name == QLatin1String("security") ||
        name == QLatin1String("tokenquill"))
        return HelpersDir() + QLatin1Char('/') + name;
    return QStringLiteral("/usr/bin/") + name;
}

ToolResult RunTool(const QString& nameOrPath, const QStringList& arguments, const QByteArray& stdinData,
                   bool standardOutputOnly) {
    const QString program = nameOrPath.contains(QLatin1Char('/')) ? nameOrPath : ToolPath(nameOrPath);
    ToolResult result;
    QProcess process;
    process.setProcessChannelMode(standardOutputOnly ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(-1)) {
        result.output = process.errorString();
        return result;
    }
    result.started = true;
    if (!stdinData.isEmpty()) process.write(stdinData);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.output = QString::fromUtf8(standardOutputOnly ? process.readAllStandardOutput() : process.readAll());
    result.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

}  // namespace Core
