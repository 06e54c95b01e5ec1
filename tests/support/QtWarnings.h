#pragma once
// Qt's warnings while a test step runs, and the network replies it waits on to be gone: Qt may still
// have things to say of a reply after the reply has finished (its own error, queued by its HTTP
// thread), and has said them all once the reply is deleted.

#include "core/Network.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace TestSupport {

// The warnings printed while it lives, from any thread; the test's own handler still gets them.
class QtWarnings {
public:
    QtWarnings() {
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&Handle);
    }
    ~QtWarnings() {
        qInstallMessageHandler(mPrevious);
        sCurrent = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    QStringList Containing(const QString& text) const {
        const std::lock_guard<std::mutex> lock(mLock);
        return mWarnings.filter(text);
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg) {
            const std::lock_guard<std::mutex> lock(sCurrent->mLock);
            sCurrent->mWarnings.append(message);
        }
        sCurrent->mPrevious(type, context, message);
    }

    static inline QtWarnings* sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
    mutable std::mutex mLock;
    QStringList mWarnings;
};

// Qt's warning for a reply that is failed twice.
inline const QString kFailedTwice = QStringLiteral("must only be called once");

// The replies of the process's network manager that finish while it lives.
class FinishedReplies {
public:
    FinishedReplies() {
        mWatch = QObject::connect(&Core::Network(), &QNetworkAccessManager::finished,
                                  [this](QNetworkReply* reply) { mReplies.append(reply); });
    }
    ~FinishedReplies() { QObject::disconnect(mWatch); }
    FinishedReplies(const FinishedReplies&) = delete;
    FinishedReplies& operator=(const FinishedReplies&) = delete;

    qsizetype Count() const { return mReplies.size(); }
    // Whether every reply that finished has been deleted.
    bool AllGone() const {
        for (const QPointer<QNetworkReply>& reply : mReplies)
            if (reply) return false;
        return true;
    }

private:
    QMetaObject::Connection mWatch;
    QList<QPointer<QNetworkReply>> mReplies;
};

}  // namespace TestSupport
