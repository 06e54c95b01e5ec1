#pragma once
// A desktop that opens nothing: it records the files and addresses it is asked to open or reveal (a
// file's content is read at that moment) into a log the test keeps, and answers as the log says,
// later, as an event of the loop, as the real desktop does.

#include "shell/Desktop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace TestSupport {

// Hands failure ("" opened) to done later, as an event of the loop, as the real desktop does.
inline void AnswerLater(Desktop::Finished done, const QString& failure) {
    QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), failure] {
        if (done) done(failure);
    });
}

class RecordingDesktop : public Desktop::Services {
public:
    struct Log {
        QStringList opened;
        QList<QByteArray> contents;
        QList<QUrl> openedUrls;
        QStringList revealed;
        // What every open and reveal answers: "" opened, else the reason it could not be.
        QString failure;
    };
    explicit RecordingDesktop(Log* log) : mLog(log) {}

    void OpenFile(const QString& path, Desktop::Finished done) override {
        mLog->opened << path;
        QFile f(path);
        mLog->contents << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        Answer(std::move(done));
    }
    void OpenUrl(const QUrl& url, Desktop::Finished done) override {
        mLog->openedUrls << url;
        Answer(std::move(done));
    }
    void RevealFile(const QString& path, Desktop::Finished done) override {
        mLog->revealed << path;
        Answer(std::move(done));
    }

private:
    void Answer(Desktop::Finished done) { AnswerLater(std::move(done), mLog->failure); }

    Log* mLog;
};

}  // namespace TestSupport
