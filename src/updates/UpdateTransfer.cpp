#include "updates/UpdateTransfer.h"

#include "core/Network.h"
#include "core/UrlRules.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>

namespace Updates {

namespace {
constexpr const char* kRedirectRefused = "cvtRedirectRefused";
// What Qt holds of a reply before it is read: the feed and the update are read as they arrive, and
// an error body, which Qt's HTTP layer may read whole (a 401), never reaches the reply all at once.
constexpr qint64 kReadBuffer = 1024 * 1024;
}  // namespace

bool IsAllowedAddress(const QUrl& url) {
    return Core::IsSecureOrLoopback(url);
}

QNetworkReply* Get(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    Core::WithoutQtAuthentication(request);

    QNetworkReply* reply = Core::Network().get(request);
    reply->setReadBufferSize(kReadBuffer);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl& target) {
        const QUrl next = url.resolved(target);
        if (Core::IsSameOrigin(next, url) && IsAllowedAddress(next)) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty(kRedirectRefused, true);
            reply->abort();
        }
    });
    return reply;
}

bool RedirectRefused(const QNetworkReply* reply) {
    return reply->property(kRedirectRefused).toBool();
}

QString ServerName(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toDisplayString();
}

QString TransferFailure(const QNetworkReply* reply) {
    const QString said = reply->errorString().trimmed();
    if (!said.isEmpty() && said != QLatin1String("Unknown error")) return said;
    return QStringLiteral("the connection failed (network error %1)").arg(int(reply->error()));
}

QString Failed(const QString& what, const QString& reason) {
    QString text = what + QStringLiteral(" failed: ") + reason.trimmed();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

}  // namespace Updates
