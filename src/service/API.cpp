#include "API.h"

#include "AppleJWT.h"
#include "ModelHooks.h"
#include "PrefsCreds.h"

#include "core/Network.h"
#include "core/Exceptions.h"
#include "core/JsonInput.h"
#include "model/ApiAccess.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProvisioningProfile.h"
#include "shell/Guard.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <optional>
#include <vector>

namespace Apple::API {

namespace {

using json = nlohmann::ordered_json;

// A list longer than this many pages is taken as a server that loops.
constexpr int kMaxPages = 1000;
// Skipped records named in a page's log line, and how much of each reason is kept.
constexpr int kSkippedNamed = 3;
constexpr qsizetype kReasonCharacters = 200;

// The text cut to at most maxCharacters, a "…" standing for what was cut; a character of two
// UTF-16 units is never split.
QString Clip(const QString& text, qsizetype maxCharacters) {
    if (text.size() <= maxCharacters) return text;
    qsizetype kept = maxCharacters - 1;
    if (text.at(kept - 1).isHighSurrogate()) --kept;
    return text.left(kept) + QChar(0x2026);
}

bool Success(int status) {
    return status >= 200 && status <= 299;
}

void SendDialog(const QString& message) {
    json value = json::object();
    value["message"] = message.toStdString();
    Messaging::Send(QStringLiteral("show_dialog"), value);
}

// What the user is told of a reply that brought no list: the service's own error when the body
// holds one, else a text for the status. Every request of a refresh that fails the same way says
// the same, so the window shows it once.
json FaultDialog(int status, const QByteArray& body) {
    if (const auto document = Core::TryParseJson(body.constData(), body.constData() + body.size())) {
        const auto errors = document->is_object() ? document->find("errors") : document->end();
        if (errors != document->end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
            const json& error = errors->front();
            const auto title = error.find("title");
            const auto detail = error.find("detail");
            if (title != error.end() && title->is_string() && detail != error.end() && detail->is_string())
                return json{{"message", *title}, {"detail", *detail}};
        }
    }
    QString message;
    QString detail;
    if (status >= 200 && status <= 299) {
        message = QStringLiteral("The App Store Connect API sent a reply that Corvinet cannot read.");
        detail = QStringLiteral("Try again later.");
    } else if (status == 401) {
        message = QStringLiteral("The App Store Connect API did not accept the credentials of this team.");
        detail = QStringLiteral("Check the issuer ID, the key ID and the key in the settings.");
    } else if (status == 403) {
        message = QStringLiteral("The App Store Connect API refused the request.");
        detail = QStringLiteral("The API key may lack the role that this needs.");
    } else if (status == 429) {
        message = QStringLiteral("The App Store Connect API asks for fewer requests.");
        detail = QStringLiteral("Try again in a while.");
    } else if (status >= 500 && status <= 599) {
        message = QStringLiteral("The App Store Connect API has a problem of its own.");
        detail = QStringLiteral("Try again later.");
    } else {
        message = QStringLiteral("The App Store Connect API answered with an error.");
    }
    detail += QStringLiteral("%1(HTTP status %2)").arg(detail.isEmpty() ? QString() : QStringLiteral(" ")).arg(status);
    return json{{"message", message.toStdString()}, {"detail", detail.toStdString()}};
}

// links.next of a JSON:API page, found without reading the rest: the scan steps over strings and
// nested values by their delimiters alone, which takes a fraction of the time the page's reading
// does, so the next page can be asked for at once. Nothing when the text is not an object or holds
// no such link; the page's reading has the last word.
class NextLinkScan {
public:
    explicit NextLinkScan(std::string_view text) : mText(text) {}

    std::optional<std::string> Find() {
        std::optional<std::string> next;
        if (!Members([&](std::string_view key) {
                if (key != "links") return SkipValue();
                next.reset();  // the last member of a name counts, as it does in the reading
                if (Peek() != '{') return SkipValue();
                return Members([&](std::string_view linkKey) {
                    if (linkKey != "next") return SkipValue();
                    next.reset();
                    if (Peek() != '"') return SkipValue();
                    const size_t start = mAt;
                    if (!SkipString()) return false;
                    next = Unquoted(mText.substr(start, mAt - start));
                    return next.has_value();
                });
            }))
            return std::nullopt;
        return next;
    }

private:
    char Peek() {
        while (mAt < mText.size() && (mText[mAt] == ' ' || mText[mAt] == '\t' || mText[mAt] == '\n' || mText[mAt] == '\r'))
            ++mAt;
        return mAt < mText.size() ? mText[mAt] : '\0';
    }

    // The members of the object at the scan, each value handed to member with the scan on it.
    template <typename F>
    bool Members(F&& member) {
        if (Peek() != '{') return false;
        ++mAt;
        if (Peek() == '}') {
            ++mAt;
            return true;
        }
        for (;;) {
            if (Peek() != '"') return false;
            const size_t start = mAt + 1;
            if (!SkipString()) return false;
            const std::string_view key = mText.substr(start, mAt - 1 - start);
            if (Peek() != ':') return false;
            ++mAt;
            Peek();
            if (!member(key)) return false;
            const char c = Peek();
            ++mAt;
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    bool SkipString() {
        for (size_t at = mAt + 1;;) {
            const size_t quote = mText.find('"', at);
            if (quote == std::string_view::npos) return false;
            size_t backslashes = 0;
            while (quote - backslashes > at && mText[quote - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) {
                mAt = quote + 1;
                return true;
            }
            at = quote + 1;
        }
    }

    bool SkipValue() {
        const char c = Peek();
        if (c == '"') return SkipString();
        if (c != '{' && c != '[') {
            // A number or a literal: up to the end of its member.
            while (mAt < mText.size() && mText[mAt] != ',' && mText[mAt] != '}' && mText[mAt] != ']') ++mAt;
            return mAt < mText.size();
        }
        int depth = 0;
        while (mAt < mText.size()) {
            const char d = mText[mAt];
            if (d == '"') {
                if (!SkipString()) return false;
                continue;
            }
            ++mAt;
            if (d == '{' || d == '[') ++depth;
            if ((d == '}' || d == ']') && --depth == 0) return true;
        }
        return false;
    }

    static std::optional<std::string> Unquoted(std::string_view quoted) {
        const auto value = Core::TryParseJson(quoted.data(), quoted.data() + quoted.size());
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    }

    std::string_view mText;
    size_t mAt = 0;
};

// What the worker made of a page.
struct ReadPage {
    bool readable = false;          // a JSON object whose "data" is an array
    QString next;                   // its links.next ("" on the last page)
    std::function<void()> handOver;  // hands the page's objects to the list, on the main thread
    QString failure;                // what reading raised that no reader expects ("" when nothing)
};

// Runs on a worker thread: nothing it touches is shared but the body and the reader, both its own.
ReadPage ReadPageOf(const QByteArray& body, const PageReader& reader) noexcept {
    ReadPage page;
    try {
        std::optional<json> parsed = Core::TryParseJson(body.constData(), body.constData() + body.size());
        if (!parsed || !parsed->is_object()) return page;
        json& document = *parsed;
        const auto data = document.find("data");
        if (data == document.end() || !data->is_array()) return page;
        page.readable = true;
        const auto links = document.find("links");
        if (links != document.end() && links->is_object()) {
            const auto n = links->find("next");
            if (n != links->end() && n->is_string()) page.next = QString::fromStdString(n->get<std::string>());
        }
        page.handOver = reader(*data);
    } catch (const std::exception& e) {
        page.failure = Guard::Describe(e);
    } catch (...) {
        page.failure = QStringLiteral("An exception of unknown type");
    }
    return page;
}

class ListFetch;
// The list requests under way, so that a new refresh can drop the answers of the one before.
QSet<ListFetch*> gFetches;

// One list request: reads every page (links.next on the configured origin). The next page is asked
// for as soon as a page has arrived and its link is found; each page is read on a worker thread,
// and what was read is handed over in page order, the outcome to the handler once after the last.
// It owns itself until it has reported.
class ListFetch : public QObject {
public:
    ListFetch(QString teamID, PageReader reader, ContentReceivedDelegate handler)
        : mTeamID(std::move(teamID)),
          mRefresh(ApiAccess::CurrentRefresh()),
          mReader(std::move(reader)),
          mHandler(std::move(handler)) {
        gFetches.insert(this);
    }
    ~ListFetch() override { gFetches.remove(this); }

    bool UnderWay() const { return !mDone && !mCancelled; }

    // Ends the request without a word: its answer would belong to a view that is gone.
    void Cancel() {
        if (mCancelled) return;
        mCancelled = true;
        if (mReply) mReply->abort();
        deleteLater();
    }

    // The first page, once the token is at hand: what it raises then ends the request as failed.
    void FetchSigned(const QUrl& url) {
        if (mCancelled) return;
        GuardReply([&] { Fetch(url); });
    }

    // Raises when the token source cannot be made; the caller then deletes this.
    void Fetch(const QUrl& url) {
        if (!ApiAccess::IsApiUrl(url)) {
            Fail(QStringLiteral("The App Store Connect API address %1 is not allowed: it must be an https address.")
                     .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
            return;
        }
        mVisited.insert(url.toString(QUrl::FullyEncoded));
        ++mPages;

        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        AppleJWT::ApplyHeader(request, mTeamID);

        QNetworkReply* reply = Core::Network().get(request);
        Core::StartDeadline(reply);
        mReply = reply;
        connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
            // The token goes to the configured origin only.
            if (ApiAccess::IsApiUrl(reply->url().resolved(target))) {
                emit reply->redirectAllowed();
            } else {
                mRedirectRefused = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { GuardReply([&] { OnFinished(reply); }); });
    }

private:
    // An answer of a cancelled request, or of a refresh before the one under way, is dropped.
    bool Late() const { return mCancelled || mDone || mRefresh != ApiAccess::CurrentRefresh(); }

    // Whatever a step raises ends the request as failed, so that no waiting sheet stays up.
    template <typename F>
    void GuardReply(F&& f) {
        Guard::Reply(std::forward<F>(f), [this](const QString& why) { EndFailed(why); });
    }

    void EndFailed(const QString& why) {
        Logging::WriteLine(QStringLiteral("A request of the App Store Connect API failed: ") + why);
        // A handler that raised has reported already; the one that gets the list sees to its own end.
        if (mDone) return;
        Fail(QStringLiteral("The answer of the App Store Connect API could not be read: ") + why);
    }

    void OnFinished(QNetworkReply* reply) {
        reply->deleteLater();
        mReply = nullptr;
        if (Late()) return;
        if (Core::DeadlinePassed(reply)) {
            Fail(QStringLiteral("The App Store Connect API did not answer in time."));
            return;
        }
        if (mRedirectRefused) {
            Fail(QStringLiteral("The App Store Connect API redirected the request to another address."));
            return;
        }
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Only a request that got no HTTP reply at all is a transport failure; any status is a reply.
        if (!statusAttribute.isValid()) {
            // The shared manager's transfer timeout ends a stalled reply as cancelled.
            if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
                Fail(QStringLiteral("The App Store Connect API did not answer in time."));
            else
                Fail(QStringLiteral("The App Store Connect API could not be reached: ") + reply->errorString());
            return;
        }
        const int status = statusAttribute.toInt();
        const QByteArray body = reply->readAll();
        if (!Success(status)) {
            Finish(ListOutcome{status, body, false});
            return;
        }

        const int page = mPagesArrived++;
        const std::optional<std::string> scanned = NextLinkScan(std::string_view(body.constData(), size_t(body.size()))).Find();
        const QString next = scanned ? QString::fromStdString(*scanned) : QString();
        if (next.isEmpty()) {
            mLastPage = page;
        } else {
            const QUrl nextUrl = reply->url().resolved(QUrl(next));
            if (!nextUrl.isValid() || !ApiAccess::IsApiUrl(nextUrl)) {
                Fail(QStringLiteral("The App Store Connect API sent a page address outside %1; it was not followed.")
                         .arg(ApiAccess::ApiBaseUrl().toDisplayString(QUrl::RemoveUserInfo)));
                return;
            }
            if (mVisited.contains(nextUrl.toString(QUrl::FullyEncoded)) || mPages >= kMaxPages) {
                Fail(QStringLiteral("The App Store Connect API sent a list whose pages do not end."));
                return;
            }
            try {
                // The next page is on its way while this one is read.
                Fetch(nextUrl);
            } catch (const RuntimeException& e) {
                Fail(e.Message());
                return;
            }
        }

        // The page is read on a worker thread while the loop goes on.
        auto* watcher = new QFutureWatcher<ReadPage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, page, next, status, body] {
            watcher->deleteLater();
            GuardReply([&] { OnPageRead(page, watcher->future().takeResult(), next, status, body); });
        });
        watcher->setFuture(QtConcurrent::run([body, reader = mReader] { return ReadPageOf(body, reader); }));
    }

    void OnPageRead(int page, ReadPage read, const QString& scannedNext, int status, const QByteArray& body) {
        if (Late()) return;
        if (!read.failure.isEmpty()) {
            EndFailed(read.failure);
            return;
        }
        // A page whose link the scan read otherwise is not a document the list can follow.
        if (!read.readable || read.next != scannedNext) {
            Finish(ListOutcome{status, body, false});
            return;
        }
        mRead.emplace(page, std::move(read.handOver));
        // Pages are read side by side; their objects go to the list in page order.
        for (auto first = mRead.begin(); first != mRead.end() && first->first == mHandedOver; first = mRead.begin()) {
            const std::function<void()> handOver = std::move(first->second);
            mRead.erase(first);
            if (handOver) handOver();
            if (mHandedOver++ == mLastPage) {
                Finish(ListOutcome{status, {}, true});
                return;
            }
        }
    }

    void Finish(const ListOutcome& outcome) {
        mDone = true;
        if (mReply) mReply->abort();
        deleteLater();
        mHandler(outcome);
    }

    void Fail(const QString& message) {
        mDone = true;
        if (mReply) mReply->abort();
        deleteLater();
        SendDialog(message);
    }

    QString mTeamID;
    quint64 mRefresh;
    PageReader mReader;
    ContentReceivedDelegate mHandler;
    bool mDone = false;
    QSet<QString> mVisited;
    int mPages = 0;
    // Pages counted from 0 as they arrive; the last one (-1 until it has arrived); the read pages
    // that wait for those before them, and the next to hand over.
    int mPagesArrived = 0;
    int mLastPage = -1;
    std::map<int, std::function<void()>> mRead;
    int mHandedOver = 0;
    bool mRedirectRefused = false;
    bool mCancelled = false;
    QPointer<QNetworkReply> mReply;
};

QUrl ApiUrl(const QString& pathAndQuery) {
    QUrl url = ApiAccess::ApiBaseUrl();
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const qsizetype q = pathAndQuery.indexOf(QLatin1Char('?'));
    url.setPath(base + pathAndQuery.left(q < 0 ? pathAndQuery.size() : q));
    url.setQuery(q < 0 ? QString() : pathAndQuery.mid(q + 1));
    return url;
}

// The records of a page that gave nothing: how many, and the first few by id with the reason.
class SkippedRecords {
public:
    explicit SkippedRecords(const char* kind) : mKind(QLatin1String(kind)) {}

    void Add(const json& record, size_t index, const QString& why) {
        if (mSkipped++ < kSkippedNamed)
            mNamed.append(QStringLiteral("%1 %2: %3").arg(mKind, IdOf(record, index), Clip(why, kReasonCharacters)));
    }

    // One line for the log; "" when nothing was skipped.
    QString LogLine(size_t records) const {
        if (mSkipped == 0) return {};
        QString line = QStringLiteral("Skipped %1 of %2 %3 records of a page of the App Store Connect API: %4")
                           .arg(mSkipped)
                           .arg(records)
                           .arg(mKind, mNamed.join(QStringLiteral("; ")));
        const size_t unnamed = mSkipped - size_t(mNamed.size());
        if (unnamed > 0) line += QStringLiteral("; and %1 more").arg(unnamed);
        return line;
    }

private:
    // The record's id, or its place in the page when it has none.
    static QString IdOf(const json& record, size_t index) {
        const auto id = record.is_object() ? record.find("id") : record.end();
        if (id == record.end() || !(id->is_string() || id->is_number())) return QStringLiteral("#%1").arg(index + 1);
        return Clip(QString::fromStdString(id->is_string() ? id->get<std::string>() : id->dump()), 40);
    }

    QString mKind;
    size_t mSkipped = 0;
    QStringList mNamed;
};

// Turns each record of a page into an object with the factory; a record that gives none or raises
// is skipped and the rest are kept, the skipped ones told in one log line (on the main thread).
// The factories touch no object of the platform's runtime and nothing shared, so they run with the
// page's reading.
template <typename Record, typename Factory>
PageReader Reader(const char* kind, Factory factory, std::shared_ptr<std::vector<std::shared_ptr<Record>>> list) {
    return [kind, factory, list](json& records) -> std::function<void()> {
        std::vector<std::shared_ptr<Record>> made;
        made.reserve(records.size());
        SkippedRecords skipped(kind);
        for (size_t i = 0; i < records.size(); ++i) {
            const json& element = records[i];
            try {
                if (auto record = factory(element))
                    made.push_back(std::move(record));
                else
                    skipped.Add(element, i, QStringLiteral("it gave no record"));
            } catch (const RuntimeException& e) {
                skipped.Add(element, i, e.Message());
            } catch (const json::exception& e) {
                skipped.Add(element, i, QString::fromUtf8(e.what()));
            }
        }
        return [list, made = std::move(made), line = skipped.LogLine(records.size())] {
            if (!line.isEmpty()) Logging::WriteLine(line);
            list->insert(list->end(), made.begin(), made.end());
        };
    };
}

// Identifiers, devices and certificates: a readable success sends the readable records (bad ones
// skipped), also when there are none. Any other reply sends no list, so the one shown stays, and
// tells the user why instead.
template <typename Record, typename Factory>
void RequestRecords(const QString& teamID, const QString& pathAndQuery, const char* key, const char* kind,
                    Factory factory) {
    auto list = std::make_shared<std::vector<std::shared_ptr<Record>>>();
    SendRequest(teamID, pathAndQuery, Reader<Record>(kind, factory, list), [key, list](const ListOutcome& outcome) {
        if (!Success(outcome.status) || !outcome.complete) {
            Messaging::Send(QStringLiteral("show_dialog"), FaultDialog(outcome.status, outcome.body));
            return;
        }
        Messaging::Send(QString::fromLatin1(key), std::move(*list));
    });
}

void Profiles_ContentReceived(const ListOutcome& outcome, std::vector<std::shared_ptr<ProvisioningProfile>>& profiles) {
    // However the list's delivery ends, the request ends, and with it the waiting sheet.
    try {
        if (!Success(outcome.status) || !outcome.complete) {
            Messaging::Send(QStringLiteral("show_dialog"), FaultDialog(outcome.status, outcome.body));
        } else {
            try {
                Messaging::Send(QStringLiteral("profiles"), std::move(profiles));
            } catch (const RuntimeException& e) {
                Logging::WriteLine(QStringLiteral("The profiles of the App Store Connect API were not all taken: ") +
                                   Guard::Describe(e));
            }
        }
    } catch (...) {
        Messaging::Send(QStringLiteral("end_app_store_request"));
        throw;
    }
    Messaging::Send(QStringLiteral("end_app_store_request"));
}

}  // namespace

void SendRequest(const QString& teamID, const QString& pathAndQuery, PageReader reader, ContentReceivedDelegate handler) {
    if (!Prefs::HasAppleJWTCreds(teamID)) return;
    ModelHooks::Install();
    auto* fetch = new ListFetch(teamID, std::move(reader), std::move(handler));
    const QUrl url = ApiUrl(pathAndQuery);
    try {
        // A token that must be signed first is signed while the event loop runs; what the request
        // raises in this call still reaches the caller.
        const auto inCall = std::make_shared<bool>(true);
        AppleJWT::WhenTokenReady(teamID, fetch, [fetch, url, inCall] {
            if (*inCall)
                fetch->Fetch(url);
            else
                fetch->FetchSigned(url);
        });
        *inCall = false;
    } catch (...) {
        delete fetch;
        throw;
    }
}

void CancelRequests() {
    ApiAccess::NewRefresh();
    const QSet<ListFetch*> fetches = gFetches;
    for (ListFetch* fetch : fetches) fetch->Cancel();
    CancelRelatedRequests();
}

void GetAppIdentifiers(const QString& teamID) {
    if (teamID.isEmpty()) return;
    RequestRecords<ApplicationIdentifier>(teamID, QStringLiteral("/v1/bundleIds?limit=200"), "identifiers", "bundle ID",
                                          [](const json& r) { return ApplicationIdentifier::FromData(r); });
}

void GetDevices(const QString& teamID) {
    RequestRecords<Device>(teamID, QStringLiteral("/v1/devices?limit=200"), "devices", "device",
                           [](const json& r) { return Device::FromData(r); });
}

void GetCertificates(const QString& teamID) {
    RequestRecords<Certificate>(teamID, QStringLiteral("/v1/certificates?limit=200"), "certificates", "certificate",
                                [](const json& r) { return Certificate::FromData(r); });
}

void GetProfiles(const QString& teamID) {
    Messaging::Send(QStringLiteral("start_app_store_request"));
    auto profiles = std::make_shared<std::vector<std::shared_ptr<ProvisioningProfile>>>();
    SendRequest(teamID, QStringLiteral("/v1/profiles?limit=200"),
                Reader<ProvisioningProfile>("profile", [](const json& r) { return ProvisioningProfile::CreateFromJSONData(r); },
                                            profiles),
                [profiles](const ListOutcome& outcome) { Profiles_ContentReceived(outcome, *profiles); });
}

namespace Testing {
int RequestsUnderWay() {
    return int(std::count_if(gFetches.cbegin(), gFetches.cend(), [](const ListFetch* f) { return f->UnderWay(); }));
}
}  // namespace Testing

}  // namespace Apple::API
