#pragma once
// A desktop that opens nothing: it records the files and addresses it is asked to open (a file's
// content is read at that moment) into a log the test keeps, and answers as the log says.

#include "shell/Desktop.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace TestSupport {

class RecordingDesktop : public Desktop::Services {
public:
    struct Log {
        QStringList opened;
        QList<QByteArray> contents;
        QList<QUrl> openedUrls;
        bool answer = true;
    };
    explicit RecordingDesktop(Log* log) : mLog(log) {}

    bool OpenFile(const QString& path) override {
        mLog->opened << path;
        QFile f(path);
        mLog->contents << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        return mLog->answer;
    }
    bool OpenUrl(const QUrl& url) override {
        mLog->openedUrls << url;
        return mLog->answer;
    }

private:
    Log* mLog;
};

}  // namespace TestSupport
