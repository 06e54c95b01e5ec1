#pragma once
// Takes the private temporary folder away for as long as it lives: the folder in use stops being
// private, and TMPDIR names a file, under which no new one can be made. Both come back after.

#include "TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace TestSupport {

class NoPrivateTempDir {
public:
    explicit NoPrivateTempDir(const QString& folderInUse)
        : mFolder(QFile::encodeName(folderInUse)), mTmpdir(qgetenv("TMPDIR")) {
        const QString file = TestRoot() + QStringLiteral("/not-a-folder");
        QFile f(file);
        mReady = f.open(QIODevice::WriteOnly) && ::chmod(mFolder.constData(), 0755) == 0;
        f.close();
        qputenv("TMPDIR", QFile::encodeName(file));
    }
    ~NoPrivateTempDir() {
        qputenv("TMPDIR", mTmpdir);
        ::chmod(mFolder.constData(), 0700);
    }
    NoPrivateTempDir(const NoPrivateTempDir&) = delete;
    NoPrivateTempDir& operator=(const NoPrivateTempDir&) = delete;

    bool Ready() const { return mReady; }

private:
    QByteArray mFolder;
    QByteArray mTmpdir;
    bool mReady = false;
};

}  // namespace TestSupport
