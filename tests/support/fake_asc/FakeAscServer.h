#pragma once
// A stand-in for the App Store Connect API on 127.0.0.1 (port chosen by the system). It serves
// JSON:API lists with paging through links.next, fixed replies (records, error documents, any
// status), garbage, a closed connection or no answer at all. It records every request and checks
// each bearer token as an ES256 JSON Web Token against the team keys it was given, so a test can
// prove that a request carried a valid header, not merely one that is present.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace FakeAsc {

struct Request {
    QByteArray method;
    QByteArray target;                   // request target as sent (path and query)
    QString path;                        // decoded path without the query
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray authorization;            // the raw "Authorization" value ("" when absent)
    bool tokenValid = false;             // signature, algorithm, key ID, audience and lifetime all good
    QString tokenProblem;                // why the token was refused ("" when valid)
    nlohmann::ordered_json tokenHeader;  // the decoded token parts (null when unreadable)
    nlohmann::ordered_json tokenPayload;
};

enum class Behaviour {
    Reply,     // answer with status, headers and body
    Garbage,   // answer with bytes that are not HTTP, then close
    Close,     // close the connection without answering
    NoAnswer,  // keep the connection open and never answer
    // Announce the whole body, send only its first half, then close the connection or hold it open.
    PartialThenClose,
    PartialThenStall,
    // Hold the reply until ReleaseHeld(): an answer that comes late, after the client moved on.
    Held,
    // Send the head at once, then the body one byte every trickleMs: a server that never stalls
    // long enough for an inactivity timer, yet takes for ever.
    Trickle,
};

struct Reply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // extra headers (e.g. Location; a Content-Type replaces the JSON one)
    Behaviour behaviour = Behaviour::Reply;
    // Without a Content-Length the body ends where the connection closes.
    bool announceLength = true;
    int trickleMs = 100;
};

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    // Listens on 127.0.0.1 with a port of the system's choice.
    bool Start();
    // "http://127.0.0.1:<port>"
    QUrl BaseUrl() const;

    // A team key for token checks: a PEM public key or a PEM private key (its public half is used).
    // When issuer is given, the token's "iss" must equal it.
    void AddKey(const QString& keyId, const QByteArray& pem, const QString& issuer = {});
    // When true (the default) a request without a valid token gets the service's 401 document.
    void SetRequireValidToken(bool require);

    // A list at path, served page by page: page size is the request's "limit" (20 when absent),
    // capped by pageSize when that is above 0; links.next names the following page on this server.
    // Each page is answered pageDelayMs after its request: a slow service whose every page comes in
    // time.
    void SetList(const QString& path, std::vector<nlohmann::ordered_json> records, int pageSize = 0, int pageDelayMs = 0);
    // A DELETE of a list's path followed by the id of one of its records is answered 204 (the list
    // keeps the record); of any other path, 404.
    // A fixed reply at path; takes precedence over a list at the same path.
    void SetReply(const QString& path, const Reply& reply);
    void SetReply(const QString& path, int status, const QByteArray& body);
    // Forgets every list, reply and recorded request (keys stay).
    void Reset();
    // Sends the replies held back so far (to the connections still open).
    void ReleaseHeld();
    // Forgets the recorded requests only, so a test can count what one step sent.
    void ClearRequests() { mRequests.clear(); }

    const QList<Request>& Requests() const { return mRequests; }
    // Connections held open without an answer (Behaviour::NoAnswer) that the client has not closed.
    int HeldConnections() const;
    // The requests whose path equals path, in arrival order.
    QList<Request> RequestsFor(const QString& path) const;

    // {"errors":[{"status","code","title","detail"}]}
    static QByteArray ErrorDocument(int status, const QString& title, const QString& detail);
    // {"data":[...],"links":{"self":..., "next":...}}; next left out when empty.
    static QByteArray ListDocument(const std::vector<nlohmann::ordered_json>& records,
                                   const QString& next = {});

    // Checks one "Authorization" value; answers "" when valid, else the reason. Fills the decoded
    // token parts when they can be read.
    QString CheckBearer(const QByteArray& authorization, nlohmann::ordered_json* header = nullptr,
                        nlohmann::ordered_json* payload = nullptr) const;

signals:
    void RequestReceived(int index);

private:
    struct List {
        std::vector<nlohmann::ordered_json> records;
        int pageSize = 0;
        int pageDelayMs = 0;
    };
    struct Key {
        QByteArray pem;
        QString issuer;
    };

    void OnConnection();
    void OnReadyRead(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const Request& request);
    // contentLength below 0 leaves the header out.
    static QByteArray Head(int status, qsizetype contentLength, const QList<QPair<QByteArray, QByteArray>>& headers);
    static void Write(QTcpSocket* socket, int status, const QByteArray& body,
                      const QList<QPair<QByteArray, QByteArray>>& headers, bool announceLength = true);
    static void Trickle(QTcpSocket* socket, const Reply& reply);

    QTcpServer* mServer = nullptr;
    bool mRequireValidToken = true;
    QHash<QString, Key> mKeys;
    std::map<QString, List> mLists;
    std::map<QString, Reply> mReplies;
    QList<Request> mRequests;
    QHash<QTcpSocket*, QByteArray> mBuffers;
    QList<QPointer<QTcpSocket>> mSilent;  // connections held open without an answer
    QList<QPair<QPointer<QTcpSocket>, Reply>> mHeld;  // replies held back until ReleaseHeld
};

}  // namespace FakeAsc
