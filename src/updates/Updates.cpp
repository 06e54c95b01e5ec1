#include "updates/Updates.h"

#include "updates/AppVersionObj.h"
#include "updates/UpdateCheckWindow.h"
#include "updates/UpdateTransfer.h"
#include "updates/UpdateWindow.h"
#include "updates/UpdateWindowHandler.h"

#include "core/Exceptions.h"
#include "core/JsonAccess.h"
#include "core/JsonInput.h"
#include "core/Network.h"
#include "core/Version.h"
#include "shell/Guard.h"
#include "shell/Helpers.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QApplication>
#include <QNetworkReply>
#include <QTimer>

#include <memory>
#include <optional>

#ifndef CVT_UPDATE_BASE_URL
#define CVT_UPDATE_BASE_URL ""
#endif

namespace Updates {

namespace {

using json = nlohmann::ordered_json;

// A feed is a few hundred bytes; one larger than this is no feed, and is not read on.
constexpr qint64 kMaxFeedBytes = 1024 * 1024;
// What the client buffers of the feed before it is read: a feed too large never fills memory.
constexpr qint64 kFeedReadBuffer = 64 * 1024;

// The feed as it arrived.
struct FeedContent {
    QByteArray bytes;
    bool tooLarge = false;
};

// The last answer that offered an update; cleared when a check starts.
std::optional<json> mSelectedUpdateDetails;
// Owner of the checking window of the interactive check in progress.
std::shared_ptr<UpdateWindowHandler> mUpdateCheckWindowHandler;

// A member read as text ("" when missing); nothing when it holds an object or array, which no
// text can be read from: such a feed is the server's fault, not one to end the application on.
std::optional<QString> TextMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return QString();
    try {
        return Core::JsonAccess::Text(*it);
    } catch (const IllegalCastException&) {
        return std::nullopt;
    }
}

std::optional<QString> HeldText(const char* key) {
    return mSelectedUpdateDetails ? TextMember(*mSelectedUpdateDetails, key) : QString();
}

void ShowPlainMessage(const QString& message) {
    Helpers::MsgBoxPlus(nullptr, message, QString(), QStringLiteral("OK"));
}

// Announces the end of a handling however it ends.
struct HandledSignal {
    ~HandledSignal() { emit Events().CheckHandled(); }
};

QWidget* OpenMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("MainWindow") && w->isVisible()) return w;
    return nullptr;
}

void UpdateCheckWindow_CancelPressed() {
    mUpdateCheckWindowHandler.reset();
}

void UpdateWindowHandler_Teardown(UpdateWindowHandler& handler) {
    if (auto* window = qobject_cast<UpdateCheckWindow*>(handler.Window()))
        QObject::disconnect(window, &UpdateCheckWindow::CancelPressed, nullptr, nullptr);
}

// Runs a call once a main window is shown: the launch check's messages wait for it, so that the
// start-up never waits on one and each comes over the window it belongs to.
class AfterMainWindowShown : public QObject {
public:
    explicit AfterMainWindowShown(std::function<void()> call) : mCall(std::move(call)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && mCall && watched->isWidgetType() && watched->inherits("MainWindow") &&
            static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Once the window's own showing has ended.
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> call = std::exchange(mCall, nullptr);
                deleteLater();
                Guard::Unexpected(call);
            });
        }
        return false;
    }

private:
    std::function<void()> mCall;
};

// The message of a failed check, logged and shown; at launch, once the main window is on screen.
void URLConnection_Error(const QString& message, bool interactive) {
    mUpdateCheckWindowHandler.reset();
    if (message.isEmpty()) return;
    Logging::WriteLine(message);
    if (interactive || OpenMainWindow())
        ShowPlainMessage(message);
    else
        new AfterMainWindowShown([message] { ShowPlainMessage(message); });
}

QString CheckFailed(const QUrl& server, const QString& reason) {
    return Failed(QStringLiteral("The update check with the update server %1").arg(ServerName(server)), reason);
}

void URLConnection_ContentReceived(int status, const QByteArray& content) {
    // Held until this handling ends, so the checking window closes after the update window opened.
    const std::shared_ptr<UpdateWindowHandler> checking = std::exchange(mUpdateCheckWindowHandler, nullptr);
    if (status < 200 || status > 299) return;

    // Not JSON, no object at its root, or a version or notes that are no text: nothing offered.
    const std::optional<json> feed = Core::TryParseJson(content.constData(), content.constData() + content.size());
    if (!feed || !feed->is_object()) return;
    const std::optional<QString> version = TextMember(*feed, "version");
    const std::optional<QString> details = TextMember(*feed, "update_details");
    if (!version || !details) return;

    const auto current = AppVersionObj::FromValues(Core::Version::kMajor, Core::Version::kMinor, Core::Version::kBug);
    if (!OffersUpdate(*version, *current)) return;

    mSelectedUpdateDetails = *feed;
    QWidget* main = OpenMainWindow();
    if (!main) return;
    // One update sheet at a time: an open one shows the newer answer, unless it is downloading.
    for (UpdateWindow* open : main->findChildren<UpdateWindow*>()) {
        if (!open->isVisible()) continue;
        if (!open->Downloading()) open->SetUpdateDetails(*details);
        open->raise();
        return;
    }
    auto* window = new UpdateWindow(main);
    window->SetUpdateDetails(*details);
    window->open();
}

void OnReplyFinished(QNetworkReply* reply, FeedContent& content, bool interactive) {
    const HandledSignal handled;
    reply->deleteLater();
    if (content.tooLarge) {
        // Taken as a feed that cannot be read: nothing offered, nothing said.
        Logging::WriteLine(QStringLiteral("The update feed is larger than %1 bytes; it was not read.").arg(kMaxFeedBytes));
        mUpdateCheckWindowHandler.reset();
        return;
    }
    const QUrl server = reply->request().url();
    if (Core::DeadlinePassed(reply)) {
        URLConnection_Error(CheckFailed(server, QStringLiteral("it did not answer in time")), interactive);
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (RedirectRefused(reply)) {
        URLConnection_Error(CheckFailed(server, QStringLiteral("it sent the request to another address, which was not followed")),
                            interactive);
        return;
    }
    // Only a request that got no HTTP reply at all failed; any status is an answer.
    if (!status.isValid()) {
        URLConnection_Error(CheckFailed(server, TransferFailure(reply)), interactive);
        return;
    }
    content.bytes += reply->readAll();
    URLConnection_ContentReceived(status.toInt(), content.bytes);
}

// Reads the feed as it arrives; one announced or found larger than kMaxFeedBytes is aborted at once.
void ReadFeed(QNetworkReply* reply, const std::shared_ptr<FeedContent>& content) {
    reply->setReadBufferSize(kFeedReadBuffer);
    const auto refuse = [reply, content] {
        content->tooLarge = true;
        content->bytes.clear();
        Core::Abort(reply);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxFeedBytes) refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, content, refuse] {
        if (content->tooLarge) return;
        content->bytes += reply->readAll();
        if (content->bytes.size() > kMaxFeedBytes) refuse();
    });
}

}  // namespace

CheckEvents& Events() {
    static CheckEvents* events = new CheckEvents();
    return *events;
}

QUrl UpdateBaseURL() {
    if (qEnvironmentVariableIsSet("CVT_UPDATE_BASE_URL")) return QUrl(qEnvironmentVariable("CVT_UPDATE_BASE_URL"));
    return QUrl(QStringLiteral(CVT_UPDATE_BASE_URL));
}

QString UpdateURL() {
    const QUrl base = UpdateBaseURL();
    if (base.isEmpty()) return {};
    QString channel = Prefs::TextValue(QStringLiteral("updatechannel"));
    if (channel.isEmpty()) channel = QStringLiteral("release");
    QString address = base.toString(QUrl::FullyEncoded);
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    // The channel is one file name: escaped so that no text in the preferences leaves the folder.
    return address + QStringLiteral("/apps/tallywick/") +
           QString::fromLatin1(QUrl::toPercentEncoding(channel.toLower())) + QStringLiteral(".json");
}

std::optional<QString> UpdateFileURL() {
    return HeldText("url");
}

std::optional<QString> UpdateFileSHA256() {
    return HeldText("sha256");
}

bool OffersUpdate(const QString& version, const AppVersionObj& current) {
    // A feed that names no version offers nothing that could be told apart from what runs.
    if (version.trimmed().isEmpty()) return false;
    return AppVersionObj::FromString(version)->Operator_Compare(&current) > 0;
}

void CheckForUpdates(bool interactive) {
    const QString address = UpdateURL();
    if (address.isEmpty()) {
        if (interactive) ShowPlainMessage(QStringLiteral("No update server is configured."));
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!IsAllowedAddress(url)) {
        mSelectedUpdateDetails.reset();
        URLConnection_Error(CheckFailed(url, QStringLiteral("its address is not an https address, so it was not asked")),
                            interactive);
        return;
    }

    if (interactive) {
        auto* window = new UpdateCheckWindow();
        QObject::connect(window, &UpdateCheckWindow::CancelPressed, window,
                         [] { Guard::Command(UpdateCheckWindow_CancelPressed); });
        window->show();
        // Replacing the handler closes the checking window of an earlier check.
        mUpdateCheckWindowHandler = std::make_shared<UpdateWindowHandler>(window);
        mUpdateCheckWindowHandler->Teardown = UpdateWindowHandler_Teardown;
    }
    mSelectedUpdateDetails.reset();

    QNetworkReply* reply = Get(url);
    Core::StartDeadline(reply);
    auto content = std::make_shared<FeedContent>();
    ReadFeed(reply, content);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, content, interactive, url] {
        Guard::Reply([&] { OnReplyFinished(reply, *content, interactive); },
                     [&](const QString& why) { URLConnection_Error(CheckFailed(url, why), interactive); });
    });
}

}  // namespace Updates
