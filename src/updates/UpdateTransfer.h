#pragma once
// The rules of every request of the updater: https only (plain http only to this machine, for the
// tests' local server), the server's certificate checked, a redirect followed only within the origin
// it started from, and a transfer that stalls for 60 seconds ended (the shared access manager ends it).

#include <QString>
#include <QUrl>

class QNetworkReply;

namespace Updates {

// Whether the updater may fetch the address.
bool IsAllowedAddress(const QUrl& url);

// Starts a GET of url (an allowed address) on the process's network manager.
QNetworkReply* Get(const QUrl& url);

// Whether the reply was stopped because the server sent it to another origin.
bool RedirectRefused(const QNetworkReply* reply);

// How the messages name a server: the scheme, host and port of its address.
QString ServerName(const QUrl& url);

// Why the transfer failed, in the client's words; never an empty or "Unknown error" text.
QString TransferFailure(const QNetworkReply* reply);

// "<what> failed: <reason>.", the reason kept as it is but for the final full stop.
QString Failed(const QString& what, const QString& reason);

}  // namespace Updates
