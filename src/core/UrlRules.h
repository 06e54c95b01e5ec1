#pragma once
// Which addresses the system talks to: https only, or plain http to this machine (the local servers
// of the tests), and redirects kept on the origin they started from.

#include <QString>
#include <QUrl>

namespace Core {

// "localhost" or a loopback address.
bool IsLoopbackHost(const QString& host);

// An https address with a host, or an http address whose host is a loopback host.
bool IsSecureOrLoopback(const QUrl& url);

// Same scheme and host (letter case aside) and same port, a missing port counting as the scheme's own.
bool IsSameOrigin(const QUrl& a, const QUrl& b);

}  // namespace Core
