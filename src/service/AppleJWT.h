#pragma once
// A developer team's token source: makes, caches and renews the ES256 token of the App Store
// Connect API. tokenquill signs each token with a private copy of the team's key.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

#include <sys/types.h>

class QNetworkRequest;

namespace Apple {

class AppleJWT {
public:
    // Copies the team's key into the private temporary folder. Raises NilObjectException when the
    // team has no stored credentials and IOException when the key copy cannot be written.
    AppleJWT(const QString& teamID, int minutes);
    ~AppleJWT();
    AppleJWT(const AppleJWT&) = delete;
    AppleJWT& operator=(const AppleJWT&) = delete;

    // The team's token source (one per team ID, ignoring case), or null when the team has no
    // stored credentials. The first call for a team makes it; the failures of the constructor pass.
    static std::shared_ptr<AppleJWT> Create(const QString& teamID);
    // Sets "Authorization: Bearer <token>" on the request. Raises NilObjectException and sets
    // nothing when the team has no stored credentials.
    static void ApplyHeader(QNetworkRequest& request, const QString& teamID);
    // Drops every cached token source and removes their key copies, so that the next request of a
    // team signs with the credentials stored then.
    static void ResetToken();

    // The current token; signs one when there is none or the last has expired. "" when signing
    // failed (the next read tries again).
    QString Token();
    bool Expired() const;
    void Reset();
    QString Header() const;
    QString Payload() const;
    // Runs tokenquill; its token, or "" when it failed.
    QString SignedToken() const;

    // The key copy's path ("" once removed).
    QString KeyFile() const { return mKeyFolderitem; }

    // The clock of every token source; an empty function restores the system clock. For tests.
    static void SetClock(std::function<QDateTime()> clock);

private:
    void RemoveKeyCopy();

    QString mIssuer;
    QString mKeyID;
    QString mKeyFolderitem;
    dev_t mKeyDevice = 0;  // identity of the file we made, so we never remove someone else's
    ino_t mKeyInode = 0;
    int mMinutes = 2;
    QDateTime mCreateTime;
    QDateTime mExpireTime;
    QString mToken;
};

}  // namespace Apple
