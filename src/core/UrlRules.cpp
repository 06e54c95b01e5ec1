/*
 * Judges URLs by scheme, host and port alone, with no name lookup or network traffic.
 */
#include "UrlRules.h"

#include <QHostAddress>

namespace Core {

namespace {
// QUrl::port returns its argument when the URL names no port, so https with no port equals https
// with :443.
int EffectivePort(const QUrl& url) {
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}
}  // namespace

bool IsLoopbackHost(const QString& host) {
    // QHostAddress parses numeric addresses only, so the name needs its own test.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool IsSecureOrLoopback(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && IsLoopbackHost(url.host()));
}

bool IsSameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && EffectivePort(a) == EffectivePort(b);
}

}  // namespace Core
