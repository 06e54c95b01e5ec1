/*
 * Plays an HTTP/1.1 service with signed bearer tokens and paged JSON lists on the loopback
 * interface, so a client can be tested without a network. Bytes from a socket gather in that
 * socket's buffer until a whole request is there; it is then parsed, its token judged, recorded,
 * announced by signal and answered. The first source that applies decides the answer: a token
 * refusal, a fixed reply for the path, a list, or a 404. Sockets are served through Qt signals, so
 * the event loop must run while a client waits.
 */
#include "FakeAscServer.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "Es256.h"

#include <openssl/evp.h>

namespace FakeAsc {

namespace {

// A status without a phrase here still gets a word, so a test may use an unusual number and the
// status line keeps its three parts.
QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

Server::Server(QObject* parent) : QObject(parent), mServer(new QTcpServer(this)) {
    connect(mServer, &QTcpServer::newConnection, this, &Server::OnConnection);
}

// Aborting a connected socket emits disconnected at once, and that handler uses mBuffers, so this
// has to happen here, while the members still exist.
Server::~Server() {
    for (const auto& s : std::as_const(mSilent))
        if (s) s->abort();
}

// Counts the connections left open by NoAnswer and PartialThenStall. Those waiting in mHeld for
// ReleaseHeld are not included, and one that the client has closed drops out of the count.
int Server::HeldConnections() const {
    int open = 0;
    for (const auto& s : mSilent)
        if (s && s->state() == QAbstractSocket::ConnectedState) ++open;
    return open;
}

// Port 0 lets the system pick a free port, so test processes running side by side do not collide.
// False means that listening failed.
bool Server::Start() {
    return mServer->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

// Meaningful after a successful Start; before it the port is 0.
QUrl Server::BaseUrl() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(mServer->serverPort()));
}

// A second key with the same id replaces the first. The PEM is not parsed until a token names the
// key, and an empty issuer turns the issuer check off.
void Server::AddKey(const QString& keyId, const QByteArray& pem, const QString& issuer) {
    mKeys.insert(keyId, Key{pem, issuer});
}

void Server::SetRequireValidToken(bool require) {
    mRequireValidToken = require;
}

// A pageSize above 0 caps the limit a client asks for; a pageDelayMs above 0 puts off the answer
// to each page by that time.
void Server::SetList(const QString& path, std::vector<nlohmann::ordered_json> records, int pageSize, int pageDelayMs) {
    mLists[path] = List{std::move(records), pageSize, pageDelayMs};
}

void Server::SetReply(const QString& path, const Reply& reply) {
    mReplies[path] = reply;
}

void Server::SetReply(const QString& path, int status, const QByteArray& body) {
    Reply r;
    r.status = status;
    r.body = body;
    mReplies[path] = r;
}

// Keys, the token requirement and open connections stay. Indexes sent earlier with RequestReceived
// no longer fit the emptied request list.
void Server::Reset() {
    mLists.clear();
    mReplies.clear();
    mRequests.clear();
}

QList<Request> Server::RequestsFor(const QString& path) const {
    QList<Request> out;
    for (const auto& r : mRequests)
        if (r.path == path) out.append(r);
    return out;
}

QByteArray Server::ErrorDocument(int status, const QString& title, const QString& detail) {
    nlohmann::ordered_json e = {{"status", std::to_string(status)},
                                {"code", "ERROR"},
                                {"title", title.toStdString()},
                                {"detail", detail.toStdString()}};
    nlohmann::ordered_json doc = {{"errors", nlohmann::ordered_json::array({e})}};
    return QByteArray::fromStdString(doc.dump());
}

// "data" starts as an empty array, so a list without records gives [] and not null. "links" is
// present even on the last page, where the missing "next" tells the client to stop.
QByteArray Server::ListDocument(const std::vector<nlohmann::ordered_json>& records, const QString& next) {
    nlohmann::ordered_json doc;
    doc["data"] = nlohmann::ordered_json::array();
    for (const auto& r : records) doc["data"].push_back(r);
    doc["links"] = nlohmann::ordered_json::object();
    if (!next.isEmpty()) doc["links"]["next"] = next.toStdString();
    return QByteArray::fromStdString(doc.dump());
}

// Answers the first problem found, or an empty string for an accepted token. The outputs stay
// untouched when the token cannot be split, decoded or parsed.
QString Server::CheckBearer(const QByteArray& authorization, nlohmann::ordered_json* headerOut,
                            nlohmann::ordered_json* payloadOut) const {
    if (!authorization.startsWith("Bearer ")) return QStringLiteral("no bearer token");
    const QByteArray token = authorization.mid(7);
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) return QStringLiteral("not three segments");
    const auto headerText = Es256::FromBase64Url(parts[0]);
    const auto payloadText = Es256::FromBase64Url(parts[1]);
    const auto sig = Es256::FromBase64Url(parts[2]);
    if (!headerText || !payloadText || !sig) return QStringLiteral("segment is not URL-safe Base64 without padding");

    // The last argument turns exceptions off: bad JSON comes back as a discarded value, tested
    // below.
    nlohmann::ordered_json header = nlohmann::ordered_json::parse(headerText->toStdString(), nullptr, false);
    nlohmann::ordered_json payload = nlohmann::ordered_json::parse(payloadText->toStdString(), nullptr, false);
    if (header.is_discarded() || payload.is_discarded()) return QStringLiteral("header or payload is not JSON");
    // Handed out before the claims are judged, so a test can look into a token that is then
    // refused.
    if (headerOut) *headerOut = header;
    if (payloadOut) *payloadOut = payload;
    // Has to come before the lookups below, because value() throws on anything but an object.
    if (!header.is_object() || !payload.is_object()) return QStringLiteral("header or payload is not an object");
    if (header.value("alg", "") != "ES256") return QStringLiteral("alg is not ES256");
    if (header.value("typ", "") != "JWT") return QStringLiteral("typ is not JWT");
    const auto kidIt = header.find("kid");
    if (kidIt == header.end() || !kidIt->is_string()) return QStringLiteral("no kid");
    const QString kid = QString::fromStdString(kidIt->get<std::string>());
    if (!mKeys.contains(kid)) return QStringLiteral("unknown kid");
    const Key& key = mKeys[kid];

    if (payload.value("aud", "") != "appstoreconnect-v1") return QStringLiteral("wrong aud");
    const auto iss = payload.find("iss");
    if (iss == payload.end() || !iss->is_string()) return QStringLiteral("no iss");
    if (!key.issuer.isEmpty() && QString::fromStdString(iss->get<std::string>()) != key.issuer)
        return QStringLiteral("wrong iss");
    const auto iat = payload.find("iat");
    const auto exp = payload.find("exp");
    if (iat == payload.end() || exp == payload.end() || !iat->is_number() || !exp->is_number())
        return QStringLiteral("iat or exp is not a number");
    // In seconds: with iat 1000, exp 2200 gives 1200 and passes, 2201 is too long, and 1000 gives
    // 0 and is refused.
    const double life = exp->get<double>() - iat->get<double>();
    if (life <= 0 || life > 1200) return QStringLiteral("lifetime out of range");
    if (exp->get<double>() < double(QDateTime::currentSecsSinceEpoch())) return QStringLiteral("expired");

    const Es256::Key pkey = Es256::LoadKey(key.pem);
    if (!pkey || !EVP_PKEY_is_a(pkey.get(), "EC") || EVP_PKEY_get_bits(pkey.get()) != 256)
        return QStringLiteral("team key is not a P-256 key");
    // The signature covers the first two segments exactly as sent, still encoded and joined by a
    // dot, not the parsed JSON. VerifyRaw answers an empty result when it matches.
    if (!Es256::VerifyRaw(parts[0] + '.' + parts[1], *sig, pkey.get()).isEmpty()) return QStringLiteral("bad signature");
    return {};
}

void Server::OnConnection() {
    while (QTcpSocket* socket = mServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The socket's address is the key, so a leftover entry could pass old bytes to a later
            // socket at the same address.
            mBuffers.remove(socket);
            // Deleted later, because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

// A request may come in several pieces, or several may come together. An early return for missing
// bytes leaves the buffer as it is, and the next readyRead parses again from its start.
void Server::OnReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = mBuffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer.left(end);
        // Splitting at the line feed leaves a carriage return on the lines; the trimming below
        // takes it off.
        QList<QByteArray> lines = head.split('\n');
        Request request;
        const QList<QByteArray> first = lines.takeFirst().trimmed().split(' ');
        if (first.size() < 2) {
            socket->abort();
            return;
        }
        request.method = first[0];
        request.target = first[1];
        qsizetype contentLength = 0;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            // Lower case lets the lookups below find a header however the client wrote it.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.insert(name, value);
            if (name == "content-length") contentLength = value.toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a content length of
        // 20, nothing is taken until 124 bytes are there.
        if (buffer.size() < end + 4 + contentLength) return;
        buffer.remove(0, end + 4 + contentLength);

        const QUrl url = QUrl(QString::fromLatin1(request.target));
        request.path = url.path();
        request.query = QUrlQuery(url);
        request.authorization = request.headers.value("authorization");
        // Judged even when no valid token is required, so a test can read the problem from the
        // recorded request.
        request.tokenProblem = CheckBearer(request.authorization, &request.tokenHeader, &request.tokenPayload);
        request.tokenValid = request.tokenProblem.isEmpty();
        mRequests.append(request);
        // Sent before the answer is chosen, so a directly connected slot can still change the
        // reply or list for this very request.
        emit RequestReceived(int(mRequests.size() - 1));
        Answer(socket, request);
        // An abort in Answer has already run the disconnected handler, which removes the entry
        // that buffer refers to; going on would read a dead reference.
        if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
}

void Server::ReleaseHeld() {
    // The list is emptied before anything is written, so one call releases a held reply once at
    // most.
    const auto held = std::exchange(mHeld, {});
    for (const auto& [socket, reply] : held)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            Write(socket, reply.status, reply.body, reply.headers, reply.announceLength);
}

void Server::Answer(QTcpSocket* socket, const Request& request) {
    if (mRequireValidToken && !request.tokenValid) {
        Write(socket, 401,
              ErrorDocument(401, QStringLiteral("Authentication credentials are missing or invalid."),
                            QStringLiteral("Provide a properly configured and signed bearer token, and make sure "
                                           "that it has not expired.")),
              {});
        return;
    }
    // Matched by path alone, whatever the method, so a fixed reply hides a list at the same path.
    const auto fixed = mReplies.find(request.path);
    if (fixed != mReplies.end()) {
        const Reply& r = fixed->second;
        switch (r.behaviour) {
        case Behaviour::Reply: Write(socket, r.status, r.body, r.headers, r.announceLength); return;
        case Behaviour::Trickle: Trickle(socket, r); return;
        case Behaviour::Garbage:
            socket->write("\x01\x02 this is not HTTP \xff\r\n\r\n");
            socket->disconnectFromHost();
            return;
        case Behaviour::Close: socket->abort(); return;
        // Kept so that HeldConnections can count it and the destructor can end it; until then the
        // client just waits.
        case Behaviour::NoAnswer: mSilent.append(socket); return;
        case Behaviour::Held: mHeld.append({socket, r}); return;
        case Behaviour::PartialThenClose:
        case Behaviour::PartialThenStall:
            // The head announces the full length but half the body follows: of 101 bytes, 50 are
            // sent. The client can thus tell that the rest is missing.
            socket->write(Head(r.status, r.body.size(), r.headers) + r.body.left(r.body.size() / 2));
            if (r.behaviour == Behaviour::PartialThenClose)
                socket->disconnectFromHost();
            else
                mSilent.append(socket);
            return;
        }
    }
    const auto list = mLists.find(request.path);
    if (list == mLists.end() && request.method == "DELETE") {
        // A record of a list is deleted at the list's path and its id.
        const qsizetype slash = request.path.lastIndexOf(QLatin1Char('/'));
        // DELETE /v1/things/T1 looks for the list /v1/things and in it a record whose id is T1. An
        // unknown id falls through to the 404.
        const auto parent = mLists.find(request.path.left(slash));
        const std::string id = request.path.mid(slash + 1).toStdString();
        if (parent != mLists.end() &&
            std::any_of(parent->second.records.cbegin(), parent->second.records.cend(),
                        [&](const nlohmann::ordered_json& r) { return r.is_object() && r.value("id", "") == id; })) {
            // The list itself is not changed, so a later GET still shows the record.
            Write(socket, 204, {}, {});
            return;
        }
    }
    if (list == mLists.end()) {
        Write(socket, 404,
              ErrorDocument(404, QStringLiteral("The specified resource does not exist"),
                            QStringLiteral("The path provided does not match a defined resource type.")),
              {});
        return;
    }
    const auto& records = list->second.records;
    int limit = request.query.hasQueryItem(QStringLiteral("limit"))
                    ? request.query.queryItemValue(QStringLiteral("limit")).toInt()
                    : 20;
    // Also catches a limit that is not a number, which toInt turns into 0.
    if (limit <= 0) limit = 20;
    int size = limit;
    if (list->second.pageSize > 0) size = std::min(size, list->second.pageSize);
    // A missing cursor reads as 0, the first page.
    const qsizetype offset = request.query.queryItemValue(QStringLiteral("cursor")).toLongLong();
    std::vector<nlohmann::ordered_json> page;
    for (qsizetype i = offset; i < qsizetype(records.size()) && i < offset + size; ++i) page.push_back(records[size_t(i)]);
    QString next;
    // Five records with pageSize 2 and limit=200 come as 2, 2 and 1: next carries cursor 2, then
    // 4, then is left out. It repeats the client's limit, not the capped size.
    if (offset + size < qsizetype(records.size())) {
        QUrl n = BaseUrl();
        n.setPath(request.path);
        n.setQuery(QStringLiteral("limit=%1&cursor=%2").arg(limit).arg(offset + size));
        next = n.toString();
    }
    QByteArray body = ListDocument(page, next);
    if (list->second.pageDelayMs <= 0) {
        Write(socket, 200, body, {});
        return;
    }
    // The client may leave during the delay and its socket be deleted; the guarded pointer is then
    // null. The page was built before the wait, so later changes to the list do not reach it.
    QPointer<QTcpSocket> later(socket);
    QTimer::singleShot(list->second.pageDelayMs, this, [later, body = std::move(body)] {
        if (later && later->state() == QAbstractSocket::ConnectedState) Write(later, 200, body, {});
    });
}

QByteArray Server::Head(int status, qsizetype contentLength, const QList<QPair<QByteArray, QByteArray>>& headers) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
    // A reply's own Content-Type takes the place of the usual one.
    const bool ownType = std::any_of(headers.begin(), headers.end(),
                                     [](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    if (!ownType) out += "Content-Type: application/json\r\n";
    // A negative length leaves the header out; the end of the body is then marked by the closing
    // connection.
    if (contentLength >= 0) out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    return out;
}

void Server::Write(QTcpSocket* socket, int status, const QByteArray& body,
                   const QList<QPair<QByteArray, QByteArray>>& headers, bool announceLength) {
    socket->write(Head(status, announceLength ? body.size() : -1, headers) + body);
    // Closes after the pending bytes have gone out, where abort would drop them.
    socket->disconnectFromHost();
}

void Server::Trickle(QTcpSocket* socket, const Reply& reply) {
    socket->write(Head(reply.status, reply.announceLength ? reply.body.size() : -1, reply.headers));
    // As a child of the socket the timer goes with it, so no tick can reach a deleted socket.
    auto* timer = new QTimer(socket);
    // The body is copied into the handler, because the fixed reply may be replaced or cleared
    // while bytes are still going out.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body = reply.body, sent = qsizetype(0)]() mutable {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        // One byte a tick: 10 bytes at 50 ms take about half a second. An empty body sends nothing
        // and closes on the first tick.
        if (sent < body.size()) socket->write(body.mid(sent++, 1));
        if (sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(reply.trickleMs);
}

}  // namespace FakeAsc
