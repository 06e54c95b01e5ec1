#pragma once
// The desktop's opener (xdg-open) of the test's making, first on PATH while it lives: it notes each
// target it is given and ends with the given status, after a pause when asked. Made with installed
// false, PATH holds no opener at all.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

class FakeOpener {
public:
    explicit FakeOpener(int status, int pauseSeconds = 0, bool installed = true) : mPath(qgetenv("PATH")) {
        if (!installed) {
            qputenv("PATH", QFile::encodeName(mDir.path()));
            return;
        }
        QFile script(mDir.filePath(QStringLiteral("xdg-open")));
        if (!script.open(QIODevice::WriteOnly)) return;
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(Record()) + "'\n");
        if (pauseSeconds > 0) script.write("sleep " + QByteArray::number(pauseSeconds) + "\n");
        script.write("exit " + QByteArray::number(status) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(mDir.path()) + ':' + mPath);
    }
    ~FakeOpener() { qputenv("PATH", mPath); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The targets the opener was given, in order.
    QStringList Targets() const {
        QFile record(Record());
        if (!record.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString Record() const { return mDir.filePath(QStringLiteral("targets")); }

    QTemporaryDir mDir;
    QByteArray mPath;
};

}  // namespace TestSupport
