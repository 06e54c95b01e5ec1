#pragma once
// A developer team's token source: makes, caches and renews the ES256 token of the App Store
// Connect API. tokenquill signs each token with the team's key, handed over in memory (an
// anonymous file that only that run of tokenquill inherits): no copy of a key is ever on disk.

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QByteArray>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QNetworkRequest;
class QObject;

namespace Core {
class ToolJob;
struct ToolOptions;
struct ToolResult;
}

namespace Apple {

class AppleJWT : public std::enable_shared_from_this<AppleJWT> {
public:
    // Takes the team's issuer ID, key ID and key. Raises NilObjectException when the team has no
    // stored credentials.
    AppleJWT(const QString& teamID, int minutes);
    ~AppleJWT() = default;
    AppleJWT(const AppleJWT&) = delete;
    AppleJWT& operator=(const AppleJWT&) = delete;

    // The team's token source (one per team ID, ignoring case), or null when the team has no
    // stored credentials. The first call for a team makes it; the failures of the constructor pass.
    static std::shared_ptr<AppleJWT> Create(const QString& teamID);
    // Sets "Authorization: Bearer <token>" on the request. Raises NilObjectException and sets
    // nothing when the team has no stored credentials.
    static void ApplyHeader(QNetworkRequest& request, const QString& teamID);
    // Drops every cached token source, so that the next request of a team signs with the
    // credentials stored then.
    static void ResetToken();
    // Calls `then` once the team's token is at hand: at once when a fresh one is (or the team has no
    // token source), else as an event of the loop when tokenquill, started now or already signing
    // for another request, has ended; the event loop runs meanwhile. Should the signing fail, the
    // token reads "" for those it calls, and the next read after them tries again. Nothing is
    // called for a context that has gone. Raises as Create does.
    static void WhenTokenReady(const QString& teamID, QObject* context, std::function<void()> then);
    // Removes the key copies that earlier versions left in the private temporary folder (after a
    // crash, or for the whole run). Called once at start; never follows a link.
    static void RemoveStaleKeyCopies();

    // The current token; signs one when there is none or the last has expired. "" when signing
    // failed (the next read tries again).
    QString Token();
    bool Expired() const;
    void Reset();
    QString Header() const;
    QString Payload() const;
    // Runs tokenquill with the key as /dev/fd/N; its token, or "" when it failed.
    QString SignedToken() const;

    // The clock of every token source; an empty function restores the system clock. For tests.
    static void SetClock(std::function<QDateTime()> clock);

private:
    // tokenquill's arguments and options, the key in an anonymous file in memory whose descriptor
    // (options.inheritedFd) the caller closes once the tool has started; false when the key could not
    // be handed over.
    bool SigningCall(QStringList& arguments, Core::ToolOptions& options) const;
    // The token of a run of tokenquill, or "" (and why in the log).
    static QString TokenOf(const Core::ToolResult& result);
    void StartSigning();
    void Signed(const Core::ToolResult& result);

    QString mIssuer;
    QString mKeyID;
    QByteArray mKey;
    int mMinutes = 2;
    QDateTime mCreateTime;
    QDateTime mExpireTime;
    QString mToken;
    // The signing run while the event loop runs, and what waits for it.
    QPointer<Core::ToolJob> mSigning;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> mWaiting;
    // While those that waited for a signing that failed read the token, it is not signed again.
    bool mFailedJustNow = false;
};

}  // namespace Apple
