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
#include <optional>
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
    // Sets "Authorization: Bearer <token>" on the request and answers true; answers false and sets
    // nothing when no token could be signed (WhyNoToken says why), so that no request leaves
    // without one. Raises NilObjectException and sets nothing when the team has no stored
    // credentials.
    [[nodiscard]] static bool ApplyHeader(QNetworkRequest& request, const QString& teamID);
    // Drops every cached token source, so that the next request of a team signs with the
    // credentials stored then.
    static void ResetToken();
    // Calls `then` once the team's token is at hand: at once when a fresh one is (or the team has no
    // token source, or its last signing failed less than kFailureKeptSecs ago), else as an event of
    // the loop when tokenquill, started now or already signing for another request, has ended; the
    // event loop runs meanwhile. Token() then reads the token without signing: "" when the signing
    // failed and the last token has expired. Nothing is called for a context that has gone. Raises
    // as Create does.
    static void WhenTokenReady(const QString& teamID, QObject* context, std::function<void()> then);
    // Removes the key copies that earlier versions left in the private temporary folder (after a
    // crash, or for the whole run). Called once at start; never follows a link.
    static void RemoveStaleKeyCopies();

    // A token is renewed once less than this is left of its lifetime, so that no request leaves with
    // one that expires on its way.
    static constexpr int kRenewBeforeSecs = 30;
    // A signing that failed is not tried again for this long: every request in between would wait
    // for the same failure.
    static constexpr int kFailureKeptSecs = 30;
    // A token's age is counted on the monotonic clock; when the wall clock has moved against it by
    // more than this (set back or forward, the machine slept) the token's times no longer say what
    // the server reads from them, and it is signed anew.
    static constexpr int kClockJumpMs = 2000;
    // What is read of tokenquill's two streams at most: a token is a few hundred bytes.
    static constexpr qsizetype kMaxSignerOutput = 8 * 1024;

    // The current token; signs one (synchronously) when none is fresh, unless a signing failed less
    // than kFailureKeptSecs ago. When there is no fresh token, the last one while it has not expired,
    // else "".
    QString Token();
    // Why the last signing gave no token, in words for the user (the signer's own reason among
    // them); "" when it did not fail.
    QString WhyNoToken() const;
    bool Expired() const;
    void Reset();
    QString Header() const;

    // The clocks of every token source, for tests: the wall clock, and the monotonic clock in
    // milliseconds. Without a monotonic clock of its own the monotonic one follows the wall clock
    // given, as on a machine whose clock is never set; empty functions restore the system's.
    static void SetClock(std::function<QDateTime()> wall, std::function<qint64()> monotonicMs = {});

private:
    // The issued and expiry times of one token, whole seconds: each signing run carries its own, and
    // installs them with its token. issuedMs is the issue on the monotonic clock (the same whole
    // second), wallAheadMs how far the wall clock was ahead of the monotonic one then.
    struct Lifetime {
        QDateTime issued;
        QDateTime expires;
        qint64 issuedMs = 0;
        qint64 wallAheadMs = 0;
    };
    Lifetime NewLifetime() const;
    QString PayloadOf(const Lifetime& lifetime) const;
    // tokenquill's arguments and options for a token of that lifetime, the key in an anonymous file
    // in memory whose descriptor (options.inheritedFd) the caller closes once the tool has started;
    // false (and why) when the key could not be handed over.
    bool SigningCall(const Lifetime& lifetime, QStringList& arguments, Core::ToolOptions& options, QString& why) const;
    // Runs tokenquill with the key as /dev/fd/N for a token of that lifetime; its token, or "" when
    // it failed (and why in `why`).
    QString SignedToken(const Lifetime& lifetime, QString& why) const;
    // The token of a run of tokenquill: its whole standard output, one line of three base64url
    // parts (white space around it aside); else "", with why in the log and in `why`.
    static QString TokenOf(const Core::ToolResult& result, QString& why);
    // At least secs of the lifetime are left by the monotonic clock, and the wall clock has not
    // jumped since it began.
    bool Left(const Lifetime& lifetime, int secs) const;
    // A token is there with at least kRenewBeforeSecs of its lifetime left.
    bool Fresh() const;
    bool FailedLately() const;
    // The token to hand out when no fresh one is: the last while it has not expired, else "".
    QString LastUnexpired() const;
    // Takes a run's token with its lifetime; false (nothing taken) when the token is "" or no longer
    // fresh.
    bool Install(const Lifetime& lifetime, const QString& token);
    // Remembers a signing that gave no token, and why, for kFailureKeptSecs.
    void Failed(const QString& why);
    void StartSigning(bool retry);
    void Signed(const Lifetime& lifetime, bool retry, const QString& token, const QString& why);
    // Logs a token that came too late; the user's words for it.
    static QString CameTooLate();

    QString mIssuer;
    QString mKeyID;
    QByteArray mKey;
    int mMinutes = 2;
    QDateTime mCreateTime;
    QDateTime mExpireTime;
    qint64 mCreateMs = 0;       // mCreateTime on the monotonic clock
    qint64 mWallAheadMs = 0;    // the wall clock's lead over the monotonic one at mCreateTime
    QString mToken;
    // The signing run while the event loop runs, and what waits for it.
    QPointer<Core::ToolJob> mSigning;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> mWaiting;
    // Until then (monotonic milliseconds) a failed signing is not tried again; why it failed.
    std::optional<qint64> mFailedUntilMs;
    QString mFailure;
};

}  // namespace Apple
