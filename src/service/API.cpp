#include "API.h"

#include "AppleJWT.h"
#include "ModelHooks.h"
#include "PrefsCreds.h"

#include "core/Network.h"
#include "core/Exceptions.h"
#include "core/JsonInput.h"
#include "core/OffThread.h"
#include "model/ApiAccess.h"
#include "model/ApplicationIdentifier.h"
#include "model/Certificate.h"
#include "model/Device.h"
#include "model/ProvisioningProfile.h"
#include "shell/Guard.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"
#include "shell/Strings.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

namespace Apple::API {

namespace {

using json = nlohmann::ordered_json;

// A list longer than this many pages is taken as a server that loops.
constexpr int kMaxPages = 1000;

bool Success(int status) {
    return status >= 200 && status <= 299;
}

// The service's words are cut to what a message can show and a log line should hold.
constexpr qsizetype kTitleCharacters = 200;
constexpr qsizetype kDetailCharacters = 4000;
// Skipped records named in a page's log line, and how much of each reason is kept.
constexpr int kSkippedNamed = 3;
constexpr qsizetype kReasonCharacters = 200;

std::string Clipped(const json& text, qsizetype maxCharacters) {
    return Strings::Clip(QString::fromStdString(text.get_ref<const std::string&>()), maxCharacters).toStdString();
}

json MessageDialog(const QString& message) {
    return json{{"message", message.toStdString()}};
}

// A request not sent: the team's key signed no token. The signer's reason is the detail, so the
// lists of a refresh that fail for it tell it once.
json NoTokenDialog(const QString& teamID) {
    const auto source = AppleJWT::Create(teamID);
    return json{{"message", QStringLiteral("The key of the team %1 could not sign a token for the App Store Connect API.")
                                .arg(teamID)
                                .toStdString()},
                {"detail", (source ? source->WhyNoToken() : QString()).toStdString()}};
}

json TimeoutDialog() {
    return MessageDialog(QStringLiteral("The App Store Connect API did not answer in time."));
}

// The reply's server as the user knows it: its host, and its port when one is given.
QString ServerOf(const QUrl& url) {
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

// What the connection reports, without the request's own address: every list of a refresh that
// fails for one cause says the same.
QString ConnectionReason(const QNetworkReply& reply) {
    QString reason = reply.errorString();
    for (const QString& address : {reply.url().toString(), reply.url().toString(QUrl::FullyEncoded)})
        reason.replace(address, ServerOf(reply.url()));
    return reason;
}

// The user's words for a reply that brought no list, from its error document when there is one.
json FaultDialogOf(int status, const json* document) {
    if (document && document->is_object()) {
        const auto errors = document->find("errors");
        if (errors != document->end() && errors->is_array() && !errors->empty() && errors->front().is_object()) {
            const json& error = errors->front();
            const auto title = error.find("title");
            const auto detail = error.find("detail");
            if (title != error.end() && title->is_string() && detail != error.end() && detail->is_string())
                return json{{"message", Clipped(*title, kTitleCharacters)}, {"detail", Clipped(*detail, kDetailCharacters)}};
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

// What a reply that is not a success says, for the user (the value of "show_dialog"): the service's
// own error when the body holds one (the title and detail of its first, cut to kTitleCharacters and
// kDetailCharacters), else words for the status. Pure: it runs beside the loop.
json FaultDialog(int status, const QByteArray& body) {
    const std::optional<json> document = Core::TryParseJson(body.constData(), body.constData() + body.size());
    return FaultDialogOf(status, document ? &*document : nullptr);
}

// What a finished reply tells of its failure when it brought no HTTP answer, or not all of one: the
// time-out, or the failure of the connection (naming the server). Nothing when it brought a status
// and its body, whole or past its cap.
std::optional<json> TransportFailure(const QNetworkReply& reply) {
    if (Core::DeadlinePassed(&reply)) return TimeoutDialog();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A request that got no HTTP reply at all.
    if (!status.isValid()) {
        // The shared manager's transfer timeout ends a stalled reply as cancelled.
        if (reply.error() == QNetworkReply::OperationCanceledError || reply.error() == QNetworkReply::TimeoutError)
            return TimeoutDialog();
        return MessageDialog(QStringLiteral("The App Store Connect API at %1 could not be reached: %2")
                                 .arg(ServerOf(reply.url()), ConnectionReason(reply)));
    }
    // What came may be cut short, however whole it reads.
    if (!Core::BodyTooLarge(&reply) && Core::ConnectionFailed(&reply))
        return MessageDialog(QStringLiteral("The connection to the App Store Connect API at %1 broke off: %2")
                                 .arg(ServerOf(reply.url()), ConnectionReason(reply)));
    return std::nullopt;
}

// FaultDialog of the reply's error body, read beside the loop; then gets it on context's thread. A
// body past its cap is not read: the status alone is told, at once.
void ReadFault(QNetworkReply& reply, int status, QObject* context, std::function<void(json)> then) {
    if (Core::BodyTooLarge(&reply)) {
        Logging::WriteLine(QStringLiteral("A reply of the App Store Connect API with HTTP status %1 is larger than %2 "
                                          "bytes; it was not read.")
                               .arg(status)
                               .arg(Core::kSmallReplyCap));
        then(FaultDialogOf(status, nullptr));
        return;
    }
    Core::RunBeside(
        context,
        [status, pieces = Core::TakeBody(&reply)]() noexcept {
            try {
                return FaultDialog(status, Core::Joined(pieces));
            } catch (...) {
                return FaultDialogOf(status, nullptr);
            }
        },
        std::move(then));
}

// What the lists of one refresh have told the user. A failure already told is logged instead: the
// lists of a refresh that fail for one cause (an offline machine, a refused key) give one message.
// Answers whether the dialog was sent.
bool Tell(const json& dialog, const QString& list) {
    static quint64 refresh = 0;
    static QSet<QString> told;
    if (refresh != ApiAccess::CurrentRefresh()) {
        refresh = ApiAccess::CurrentRefresh();
        told.clear();
    }
    const QString message = QString::fromStdString(dialog.value("message", ""));
    const QString detail = QString::fromStdString(dialog.value("detail", ""));
    const QString words = message + QLatin1Char('|') + detail;
    if (told.contains(words)) {
        Logging::WriteLine(QStringLiteral("The list %1 of the App Store Connect API failed as another of this refresh "
                                          "did: %2")
                               .arg(list, detail.isEmpty() ? message : message + QLatin1Char(' ') + detail));
        return false;
    }
    told.insert(words);
    Messaging::Send(QStringLiteral("show_dialog"), dialog);
    return true;
}

// When the lists of the refresh under way must have ended: its list deadline, which the first list
// of a refresh starts when the refresh itself has not.
QDeadlineTimer& ListDeadline() {
    static quint64 refresh = 0;
    static QDeadlineTimer deadline(QDeadlineTimer::Forever);
    if (refresh != ApiAccess::CurrentRefresh() || deadline.isForever()) {
        refresh = ApiAccess::CurrentRefresh();
        deadline.setRemainingTime(Core::ListDeadlineMs());
    }
    return deadline;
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

// A page as one array, with its links.next as the scan found it (nothing when it found none).
struct ScannedPage {
    QByteArray body;
    std::optional<std::string> next;
};

// Runs on a worker thread.
ScannedPage ScanPage(const QByteArrayList& pieces) noexcept {
    ScannedPage page;
    try {
        page.body = Core::Joined(pieces);
        page.next = NextLinkScan(std::string_view(page.body.constData(), size_t(page.body.size()))).Find();
    } catch (...) {
        page.next.reset();
    }
    return page;
}

// What the user is told of a page past kPageCap.
json PageTooLargeDialog(const QUrl& url) {
    return json{{"message", QStringLiteral("The App Store Connect API at %1 sent a page larger than %2 MB.")
                                .arg(ServerOf(url))
                                .arg(kPageCap / (1024 * 1024))
                                .toStdString()},
                {"detail", "It was not read. Try again later."}};
}

// What the worker made of a page.
struct ReadPage {
    bool readable = false;          // a JSON object whose "data" is an array
    json fault;                     // what the user is told when it is not
    QString next;                   // its links.next ("" on the last page)
    std::function<void()> handOver;  // hands the page's objects to the list, on the main thread
    QString failure;                // what reading raised that no reader expects ("" when nothing)
    bool stopped = false;           // given up because the application quits
};

// Runs on a worker thread: nothing it touches is shared but the body and the reader, both its own.
// It gives up when the application quits, whose exit waits for it.
ReadPage ReadPageOf(const QByteArray& body, int status, const PageReader& reader) noexcept {
    ReadPage page;
    try {
        const auto stopped = [&] {
            page = ReadPage{};
            page.stopped = true;
            return std::move(page);
        };
        if (Core::Quitting()) return stopped();
        std::optional<json> parsed =
            Core::TryParseJson(body.constData(), body.constData() + body.size(), Core::kMaxJsonDepth, &Core::Quitting);
        if (Core::Quitting()) return stopped();
        // Only a page the list cannot take needs words for the user; nearly every page is read.
        const auto unreadable = [&] {
            page.fault = FaultDialogOf(status, parsed ? &*parsed : nullptr);
            return std::move(page);
        };
        if (!parsed || !parsed->is_object()) return unreadable();
        json& document = *parsed;
        const auto data = document.find("data");
        if (data == document.end() || !data->is_array()) return unreadable();
        page.readable = true;
        const auto links = document.find("links");
        if (links != document.end() && links->is_object()) {
            const auto n = links->find("next");
            if (n != links->end() && n->is_string()) page.next = QString::fromStdString(n->get<std::string>());
        }
        page.handOver = reader(*data);
        if (Core::Quitting()) return stopped();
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
// The pages given up because the application quits (Testing).
int gPagesGivenUp = 0;

// One list request: reads every page (links.next on the configured origin). The next page is asked
// for as soon as a page has arrived and its link is found; each page is read on a worker thread,
// and what was read is handed over in page order, the outcome to the handler once after the last.
// It owns itself until it has reported.
class ListFetch : public QObject {
public:
    ListFetch(QString teamID, QString list, PageReader reader, ContentReceivedDelegate handler, bool endsWaiting)
        : mTeamID(std::move(teamID)),
          mList(std::move(list)),
          mRefresh(ApiAccess::CurrentRefresh()),
          mReader(std::move(reader)),
          mHandler(std::move(handler)),
          mEndsWaiting(endsWaiting) {
        gFetches.insert(this);
        // Pages that each come in time must not hold the refresh for hours.
        mListDeadline = new QTimer(this);
        mListDeadline->setSingleShot(true);
        connect(mListDeadline, &QTimer::timeout, this, [this] {
            GuardReply([&] {
                if (!Late()) Fail(TimeoutDialog());
            });
        });
        mListDeadline->start(int(std::max<qint64>(ListDeadline().remainingTime(), 0)));
    }
    ~ListFetch() override { gFetches.remove(this); }

    // The list deadline passes now (test hook).
    void PassDeadline() { mListDeadline->start(0); }

    bool UnderWay() const { return !mDone && !mCancelled; }

    // Ends the request without a word: its answer would belong to a view that is gone.
    void Cancel() {
        if (mCancelled) return;
        mCancelled = true;
        Core::Abort(mReply);
        deleteLater();
    }

    // A page, once the token is at hand: what it raises then ends the request as failed.
    void FetchSigned(const QUrl& url) {
        if (mCancelled || mDone) return;
        GuardReply([&] { Fetch(url); });
    }

    // Raises when the token source cannot be made; the caller then deletes this.
    void Fetch(const QUrl& url) {
        if (!ApiAccess::IsApiUrl(url)) {
            Fail(MessageDialog(QStringLiteral("The App Store Connect API address %1 is not allowed: it must be an https "
                                              "address.")
                                   .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))));
            return;
        }
        mVisited.insert(url.toString(QUrl::FullyEncoded));
        ++mPages;

        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        Core::WithoutQtAuthentication(request);
        // No request leaves without a token: the user learns why instead, as an event (never inside
        // the call that asked), so that a refresh tells it after its waiting sheet has opened.
        if (!AppleJWT::ApplyHeader(request, mTeamID)) {
            QMetaObject::invokeMethod(
                this,
                [this, dialog = NoTokenDialog(mTeamID)] {
                    GuardReply([&] {
                        if (!Late()) Fail(dialog);
                    });
                },
                Qt::QueuedConnection);
            return;
        }

        QNetworkReply* reply = Core::Network().get(request);
        Core::StartDeadline(reply);
        Core::CapBody(reply, Core::kSmallReplyCap, kPageCap);
        mReply = reply;
        // A reply this request no longer waits for still goes once it has finished.
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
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
        Fail(MessageDialog(QStringLiteral("The answer of the App Store Connect API could not be read: ") + why));
    }

    void OnFinished(QNetworkReply* reply) {
        mReply = nullptr;
        if (Late()) return;
        if (mRedirectRefused && !Core::DeadlinePassed(reply)) {
            Fail(MessageDialog(QStringLiteral("The App Store Connect API redirected the request to another address.")));
            return;
        }
        if (const std::optional<json> failure = TransportFailure(*reply)) {
            Fail(*failure);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!Success(status)) {
            ReadFault(*reply, status, this, [this, status](json fault) {
                GuardReply([&] {
                    if (!Late()) Finish(ListOutcome{status, std::move(fault), false});
                });
            });
            return;
        }
        // The page came in as it arrived (Core::CapBody).
        if (Core::BodyTooLarge(reply)) {
            Logging::WriteLine(QStringLiteral("A page of the App Store Connect API list %1 is larger than %2 bytes; it was "
                                              "not read.")
                                   .arg(mList)
                                   .arg(kPageCap));
            Finish(ListOutcome{status, PageTooLargeDialog(reply->url()), false});
            return;
        }
        // The page's next link is looked for beside the loop; the next page is asked for as soon as
        // it is found, while this one is read.
        const int page = mPagesArrived++;
        Core::RunBeside(
            this, [pieces = Core::TakeBody(reply)]() noexcept { return ScanPage(pieces); },
            [this, page, status, url = reply->url()](const ScannedPage& scanned) {
                GuardReply([&] {
                    if (!Late()) OnScanned(page, scanned.body, status, url, scanned.next);
                });
            });
    }

    void OnScanned(int page, const QByteArray& body, int status, const QUrl& url, const std::optional<std::string>& scanned) {
        const QString next = scanned ? QString::fromStdString(*scanned) : QString();
        if (next.isEmpty()) {
            mLastPage = page;
        } else {
            const QUrl nextUrl = url.resolved(QUrl(next));
            if (!nextUrl.isValid() || !ApiAccess::IsApiUrl(nextUrl)) {
                Fail(MessageDialog(QStringLiteral("The App Store Connect API sent a page address outside %1; it was not "
                                                  "followed.")
                                       .arg(ApiAccess::ApiBaseUrl().toDisplayString(QUrl::RemoveUserInfo))));
                return;
            }
            if (mVisited.contains(nextUrl.toString(QUrl::FullyEncoded)) || mPages >= kMaxPages) {
                Fail(MessageDialog(QStringLiteral("The App Store Connect API sent a list whose pages do not end.")));
                return;
            }
            try {
                // The next page is on its way while this one is read, once its token is at hand: one
                // that must be signed again is signed while the loop runs.
                AppleJWT::WhenTokenReady(mTeamID, this, [this, nextUrl] { FetchSigned(nextUrl); });
            } catch (const RuntimeException& e) {
                Fail(MessageDialog(e.Message()));
                return;
            }
        }

        // The page is read on a worker thread while the loop goes on.
        Core::RunBeside(
            this, [body, status, reader = mReader]() noexcept { return ReadPageOf(body, status, reader); },
            [this, page, next, status](ReadPage read) {
                GuardReply([&] { OnPageRead(page, std::move(read), next, status); });
            });
    }

    void OnPageRead(int page, ReadPage read, const QString& scannedNext, int status) {
        if (read.stopped) ++gPagesGivenUp;
        if (Late() || read.stopped) return;
        if (!read.failure.isEmpty()) {
            EndFailed(read.failure);
            return;
        }
        // A page whose link the scan read otherwise is not a document the list can follow.
        if (!read.readable || read.next != scannedNext) {
            Finish(ListOutcome{status, read.readable ? FaultDialogOf(status, nullptr) : std::move(read.fault), false});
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
        Core::Abort(mReply);
        deleteLater();
        mHandler(outcome);
    }

    // Ends the request before any list: the user is told why, once a refresh for the same words; a
    // profiles request not told ends the waiting sheet all the same.
    void Fail(const json& dialog) {
        mDone = true;
        Core::Abort(mReply);
        deleteLater();
        if (!Tell(dialog, mList) && mEndsWaiting) Messaging::Send(QStringLiteral("end_app_store_request"));
    }

    QString mTeamID;
    QString mList;  // the list's path, for the log
    quint64 mRefresh;
    PageReader mReader;
    ContentReceivedDelegate mHandler;
    bool mEndsWaiting = false;
    QTimer* mListDeadline = nullptr;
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
            mNamed.append(QStringLiteral("%1 %2: %3").arg(mKind, IdOf(record, index), Strings::Clip(why, kReasonCharacters)));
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
        return Strings::Clip(QString::fromStdString(id->is_string() ? id->get<std::string>() : id->dump()), 40);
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
            // The application's exit waits for this thread.
            if (Core::Quitting()) return {};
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
            Tell(outcome.fault, QString::fromLatin1(key));
            return;
        }
        Messaging::Send(QString::fromLatin1(key), std::move(*list));
    });
}

void Profiles_ContentReceived(const ListOutcome& outcome, std::vector<std::shared_ptr<ProvisioningProfile>>& profiles) {
    // However the list's delivery ends, the request ends, and with it the waiting sheet.
    try {
        if (!Success(outcome.status) || !outcome.complete) {
            Tell(outcome.fault, QStringLiteral("profiles"));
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

void SendRequest(const QString& teamID, const QString& pathAndQuery, PageReader reader, ContentReceivedDelegate handler,
                 bool endsWaiting) {
    if (!Prefs::HasAppleJWTCreds(teamID)) return;
    ModelHooks::Install();
    const QUrl url = ApiUrl(pathAndQuery);
    auto* fetch = new ListFetch(teamID, url.path(), std::move(reader), std::move(handler), endsWaiting);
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

void WhyFailed(QNetworkReply* reply, QObject* context, std::function<void(const QString& why)> then) {
    const auto words = [](const json& dialog) {
        const QString message = QString::fromStdString(dialog.value("message", ""));
        const QString detail = QString::fromStdString(dialog.value("detail", ""));
        if (detail.isEmpty()) return message;
        return message + (message.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(": ")) + detail;
    };
    if (const std::optional<json> failure = TransportFailure(*reply)) {
        then(words(*failure));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (Success(status)) {
        then(QString());
        return;
    }
    ReadFault(*reply, status, context, [then = std::move(then), words](const json& fault) { then(words(fault)); });
}

void CancelRequests() {
    ApiAccess::NewRefresh();
    ListDeadline();  // the new refresh's lists have their time from now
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
                [profiles](const ListOutcome& outcome) { Profiles_ContentReceived(outcome, *profiles); }, true);
}

namespace Testing {
int RequestsUnderWay() {
    return int(std::count_if(gFetches.cbegin(), gFetches.cend(), [](const ListFetch* f) { return f->UnderWay(); }));
}
void PassListDeadline() {
    ListDeadline().setRemainingTime(0);
    for (ListFetch* fetch : std::as_const(gFetches)) fetch->PassDeadline();
}

int PagesGivenUp() {
    return gPagesGivenUp;
}
}  // namespace Testing

}  // namespace Apple::API
