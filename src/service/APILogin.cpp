#include "APILogin.h"

#include "AppleJWT.h"
#include "KeychainExtensions.h"
#include "ModelHooks.h"
#include "PrefsCreds.h"

#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/JsonInput.h"
#include "core/OffThread.h"
#include "shell/Guard.h"
#include "shell/Helpers.h"
#include "shell/LegacyCredentials.h"
#include "shell/Logging.h"
#include "shell/Messaging.h"
#include "shell/Strings.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPointer>
#include <QThreadPool>

#include <exception>
#include <optional>
#include <utility>

namespace Apple {

namespace {

using json = nlohmann::ordered_json;

std::vector<std::shared_ptr<APILogin>>& Items() {
    static std::vector<std::shared_ptr<APILogin>> items;
    return items;
}

// What the last Load could not read, so that no save loses it: why an item that may exist could
// not be read as a whole (and what the user can do about it), and the elements of the stored
// array that are no readable team (written back as they were).
struct Unread {
    QString item;
    QString remedy;
    std::vector<json> elements;
};
Unread& UnreadAtLoad() {
    static Unread unread;
    return unread;
}

bool SameText(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// A member read as text: strings as they are, numbers and booleans as written, null as "".
// A missing member or one that holds an object or array cannot be read.
QString MemberText(const json& element, const char* name) {
    const json& value = element.at(name);
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    if (value.is_number() || value.is_boolean()) return QString::fromStdString(value.dump());
    throw JSONException(QStringLiteral("The member %1 is not text.").arg(QLatin1String(name)));
}

void ShowMessage(const QString& message, const QString& explanation = {}) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    Helpers::MsgBoxPlus(nullptr, message, explanation, QStringLiteral("OK"));
}

void ShowKeychainAccessMessage() {
    ShowMessage(QStringLiteral("Saving your Apple Store Connect API credentials requires access to your keychain."));
}

// The older single-key layout: Base64 of the legacy record. Answers the converted team, or null
// with the reason when the record cannot be converted (no team ID, no readable key file). The
// reason never quotes the item's text.
std::shared_ptr<APILogin> ConvertLegacy(const QString& password, QString& why) {
    why = QStringLiteral("It is neither a list of teams Corvinet can read nor a record of the older layout.");
    try {
        const auto record = Prefs::AppleAPICreds::CreateFromData(QByteArray::fromBase64(password.toLatin1()));
        if (!record) return nullptr;
        const QStringList teams = record->Teams();
        if (teams.isEmpty() || teams.first().isEmpty() || record->KeyFilePath().isEmpty()) return nullptr;
        auto login = std::make_shared<APILogin>(record->IssuerID(), record->KeyID(), QStringLiteral("Default"),
                                                teams.first(), QByteArray());
        login->LoadP8Data(record->KeyFilePath());
        return login;
    } catch (const RuntimeException& e) {
        why = QStringLiteral("Its record of the older layout could not be converted: ") + e.Message();
        return nullptr;
    }
}

const QString kNoKeyringRemedy = QStringLiteral(
    "Corvinet keeps App Store Connect API credentials only in the keyring of your session (a Secret Service such "
    "as GNOME Keyring or KWallet). Start one, then start Corvinet again.");
const QString kSilentKeyringRemedy = QStringLiteral(
    "It may have stopped or be too busy to answer. Make sure it runs and answers, then start Corvinet again.");

// Whether the first PEM block of the bytes is labelled so ("PRIVATE KEY", "EC PRIVATE KEY").
bool FirstPemLabelIs(const QByteArray& bytes, const char* label) {
    const qsizetype firstBlock = bytes.indexOf("-----BEGIN ");
    return firstBlock >= 0 && bytes.mid(firstBlock).startsWith("-----BEGIN " + QByteArray(label) + "-----");
}

// Keeps an item that could not be fetched, or was fetched but cannot be read as a whole, from being
// replaced: it may hold teams that a later save would wipe.
void KeepUnreadable(Unread& unread, const QString& why,
                    const QString& remedy = QStringLiteral(
                        "Make the item readable again (for a record of the older layout, put its key file back) or "
                        "remove it from your keychain, then start Corvinet again.")) {
    // Shown before its remedy: one sentence each.
    unread.item = Strings::Sentence(why);
    unread.remedy = remedy;
    Logging::WriteLine(QStringLiteral("The stored App Store Connect API credentials could not be read: ") + why);
}

}  // namespace

APILogin::APILogin(QString issuerID, QString keyID, QString nickname, QString teamID, QByteArray p8data)
    : mIssuerID(std::move(issuerID)),
      mKeyID(std::move(keyID)),
      mNickname(std::move(nickname)),
      mTeamID(std::move(teamID)),
      mp8data(std::move(p8data)) {}

void APILogin::LoadP8Data(const QString& path) {
    if (path.isEmpty()) return;
    mp8data = ReadKeyFile(path);
}

QByteArray APILogin::ReadKeyFile(const QString& path) {
    QByteArray bytes;
    QString why;
    if (!Core::ReadRegularFile(path, Core::kSmallFileCap, bytes, &why))
        throw IOException(QStringLiteral("The key file could not be read: %1").arg(why));
    // The reasons name the file only: nothing of its content reaches a message or the log.
    if (IsPemPrivateKey(bytes)) return bytes;
    // The older EC form holds the same kind of key, only wrapped otherwise: the user can convert it.
    if (FirstPemLabelIs(bytes, "EC PRIVATE KEY"))
        throw UnsupportedFormatException(
            QStringLiteral("The key file %1 holds a private key in the older EC form (\"BEGIN EC PRIVATE KEY\"). The key "
                           "that App Store Connect gives is in the PKCS#8 form (\"BEGIN PRIVATE KEY\"). Convert it "
                           "with\n\nopenssl pkcs8 -topk8 -nocrypt -in <this file> -out <new file>.p8\n\nthen choose "
                           "the new file.")
                .arg(path));
    throw UnsupportedFormatException(QStringLiteral("The key file %1 holds no private key. Choose the .p8 file that "
                                                    "App Store Connect gave you when the key was made.")
                                         .arg(path));
}

bool APILogin::IsPemPrivateKey(const QByteArray& bytes) {
    static const QByteArray begin("-----BEGIN PRIVATE KEY-----");
    static const QByteArray end("-----END PRIVATE KEY-----");
    // The signer reads the first PEM block of the file, so that block must be the key.
    if (!FirstPemLabelIs(bytes, "PRIVATE KEY")) return false;
    const qsizetype firstBlock = bytes.indexOf("-----BEGIN ");
    const qsizetype bodyStart = firstBlock + begin.size();
    const qsizetype bodyEnd = bytes.indexOf(end, bodyStart);
    if (bodyEnd < 0) return false;
    QByteArray body = bytes.mid(bodyStart, bodyEnd - bodyStart);
    body = body.simplified().replace(' ', QByteArray());
    if (body.isEmpty()) return false;
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && !decoded.decoded.isEmpty();
}

namespace {

// The keyring is asked on a thread of its own, one call after the other in the order asked: a
// keyring that does not answer holds neither the event loop nor a thread that Apple's pages need,
// and a save never overtakes the read before it.
QThreadPool& KeyringThread() {
    struct OneThread : QThreadPool {
        OneThread() { setMaxThreadCount(1); }
    };
    static OneThread pool;
    return pool;
}

// At quit a call that waits for the keyring ends at once, and its thread is waited for while
// everything it may touch is still there.
void StopKeyringCalls() {
    KeychainExtensions::CancelCalls();
    KeyringThread().waitForDone();
}

// work on the keyring's thread, then done on context's thread (nothing once context has gone).
// Without an event loop to come back to, both run here.
template <typename Work, typename Done>
void OnKeyring(QObject* context, Work work, Done done) {
    if (!QCoreApplication::instance()) {
        done(work());
        return;
    }
    static const bool stopsAtQuit = (qAddPostRoutine(StopKeyringCalls), true);
    Q_UNUSED(stopsAtQuit);
    Core::RunBeside(
        &KeyringThread(), context,
        [work = std::move(work)]() noexcept {
            std::invoke_result_t<Work> result;
            KeychainExtensions::OnWorkerThread([&] { result = work(); });
            return result;
        },
        std::move(done));
}

// What the keyring answered when the credentials item was looked up.
struct StoredRead {
    // No keyring answered: why, and whether one is there but silent.
    QString keyringProblem;
    bool silent = false;
    bool found = false;
    QString password;
    // An item may exist that could not be read: why.
    QString unfetched;
    std::exception_ptr error;
};

StoredRead ReadStored() noexcept {
    StoredRead read;
    try {
        read.keyringProblem = APILogin::KeyringProblem(&read.silent);
        if (read.keyringProblem.isEmpty())
            read.found = KeychainExtensions::FindKeychainItem(read.password, &read.unfetched).has_value();
    } catch (...) {
        read.error = std::current_exception();
    }
    return read;
}

// Fills the list from what the keyring answered. saveConverted stores the list once a team of the
// older layout was converted.
void TakeStored(const StoredRead& read, const std::function<void()>& saveConverted) {
    auto& items = Items();
    items.clear();
    Unread& unread = UnreadAtLoad();
    unread = Unread{};
    if (read.error) std::rethrow_exception(read.error);

    // Without a keyring that answers nothing stored can be looked at; whatever it may hold must
    // survive this run.
    if (!read.keyringProblem.isEmpty()) {
        KeepUnreadable(unread, read.keyringProblem, read.silent ? kSilentKeyringRemedy : kNoKeyringRemedy);
        return;
    }
    if (!read.found) {
        if (!read.unfetched.isEmpty())
            KeepUnreadable(unread, read.unfetched, QStringLiteral("Unlock your keychain and start Corvinet again, then make your changes."));
        return;
    }
    const QString& password = read.password;
    // An empty item holds no team, so replacing it loses nothing.
    if (password.trimmed().isEmpty()) return;

    json array;
    try {
        const QByteArray text = password.toUtf8();
        array = Core::ParseJson(text.constData(), text.constData() + text.size());
    } catch (const JSONException&) {
        QString why;
        if (auto converted = ConvertLegacy(password, why)) {
            items.push_back(converted);
            // Replaces the older layout; until a save succeeds the item keeps it and is read again.
            saveConverted();
        } else {
            KeepUnreadable(unread, why);
        }
        return;
    }
    if (!array.is_array()) {
        KeepUnreadable(unread, QStringLiteral("It holds JSON that is no list of teams."));
        return;
    }

    // An element that is no readable team is skipped and kept as it is; the others still load.
    for (json& element : array) {
        try {
            if (!element.is_object()) throw JSONException(QStringLiteral("The element is not an object."));
            const QString keyID = MemberText(element, "key_id");
            const QString issuerID = MemberText(element, "issuer_id");
            const QString p8 = MemberText(element, "p8_data");
            const QString teamID = MemberText(element, "team_id");
            const QString name = MemberText(element, "name");
            items.push_back(std::make_shared<APILogin>(issuerID, keyID, name, teamID,
                                                       QByteArray::fromBase64(p8.toLatin1())));
        } catch (const RuntimeException&) {
            unread.elements.push_back(std::move(element));
        } catch (const json::exception&) {
            unread.elements.push_back(std::move(element));
        }
    }
    if (!unread.elements.empty())
        Logging::WriteLine(QStringLiteral("%1 stored developer team(s) could not be read; they are kept as they are.")
                               .arg(unread.elements.size()));
}

// What a save hands the keyring: the whole list as the item's text, and whether an item that could
// not be read at the start forbids replacing it.
struct StoreRequest {
    QString text;
    bool unreadBlocks = false;
};

StoreRequest RequestFor(const std::vector<std::shared_ptr<APILogin>>& items) {
    const Unread& unread = UnreadAtLoad();
    json array = json::array();
    for (const auto& login : items) {
        json team;
        team["name"] = login->Nickname().toStdString();
        team["issuer_id"] = login->IssuerID().toStdString();
        team["key_id"] = login->KeyID().toStdString();
        team["team_id"] = login->TeamID().toStdString();
        team["p8_data"] = login->p8data().toBase64().toStdString();
        array.push_back(std::move(team));
    }
    for (const json& element : unread.elements) array.push_back(element);
    return StoreRequest{QString::fromStdString(array.dump()), !unread.item.isEmpty()};
}

enum class StoreOutcome { Stored, NoKeychain, Silent, Unread, Locked, Refused };

struct StoreAnswer {
    StoreOutcome outcome = StoreOutcome::Stored;
    // Why no keyring answered.
    QString why;
    std::exception_ptr error;
};

StoreAnswer Store(const StoreRequest& request) noexcept {
    StoreAnswer answer;
    try {
        switch (KeychainExtensions::KeychainPresence(&answer.why)) {
        case KeychainExtensions::Presence::Answers:
            break;
        case KeychainExtensions::Presence::None:
            answer.outcome = StoreOutcome::NoKeychain;
            return answer;
        case KeychainExtensions::Presence::Silent:
            answer.outcome = StoreOutcome::Silent;
            return answer;
        }
        // The list in memory lacks whatever the stored item held: writing it would wipe those teams.
        if (request.unreadBlocks) {
            answer.outcome = StoreOutcome::Unread;
            return answer;
        }
        try {
            KeychainExtensions::UnlockDefaultKeychain();
        } catch (const KeychainException&) {
            answer.outcome = StoreOutcome::Locked;
            return answer;
        }
        try {
            KeychainExtensions::Password(request.text);
        } catch (const KeychainException&) {
            // The item keeps what it held; the caller must not take the edit as saved.
            answer.outcome = StoreOutcome::Refused;
            return answer;
        }
    } catch (...) {
        answer.error = std::current_exception();
    }
    return answer;
}

// Tells what the keyring answered a save (the log, a message); true when the list is stored.
bool TellStored(const StoreAnswer& answer) {
    if (answer.error) std::rethrow_exception(answer.error);
    switch (answer.outcome) {
    case StoreOutcome::Stored:
        return true;
    case StoreOutcome::NoKeychain:
        Logging::WriteLine(QStringLiteral("Unable to find a keychain to store your Apple Store Connect API credentials."));
        return false;
    case StoreOutcome::Silent: {
        const QString message =
            QStringLiteral("Your keyring did not answer, so your Apple Store Connect API credentials were not saved.");
        Logging::WriteLine(message + QLatin1Char(' ') + answer.why);
        ShowMessage(message,
                    answer.why + QStringLiteral(" It may have stopped or be too busy to answer. Save again once it answers."));
        return false;
    }
    case StoreOutcome::Unread: {
        const Unread& unread = UnreadAtLoad();
        const QString message = QStringLiteral(
            "Your stored Apple Store Connect API credentials could not be read when Corvinet started, so they are not replaced.");
        Logging::WriteLine(message + QLatin1Char(' ') + unread.item);
        ShowMessage(message, unread.item + QLatin1Char(' ') + unread.remedy);
        return false;
    }
    case StoreOutcome::Locked:
    case StoreOutcome::Refused:
        ShowKeychainAccessMessage();
        return false;
    }
    return false;
}

// The list the edit makes of the stored one, matched by key ID (see UpdateFromPrefs); none when two
// entries of the edit share a key ID.
std::optional<std::vector<std::shared_ptr<APILogin>>> Edited(const std::vector<std::shared_ptr<APILogin>>& edited) {
    // Teams are told apart by key ID: of two entries with one key ID, one would silently be dropped.
    if (const std::optional<QString> shared = APILogin::SharedKeyID(edited)) {
        Logging::WriteLine(QStringLiteral("The developer teams were not stored: two of them have the key ID %1.").arg(*shared));
        return std::nullopt;
    }
    const auto& items = Items();
    std::vector<bool> used(edited.size(), false);
    const auto matchesStored = [&items](const std::shared_ptr<APILogin>& entry) {
        for (const auto& stored : items)
            if (SameText(stored->KeyID(), entry->KeyID())) return true;
        return false;
    };
    std::vector<bool> matched(edited.size());
    for (size_t i = 0; i < edited.size(); ++i) matched[i] = matchesStored(edited[i]);

    // A stored team whose key ID the edit still holds takes the edited entry at its place (so a
    // corrected nickname, team, issuer or key is kept); one the edit dropped goes.
    std::vector<std::shared_ptr<APILogin>> next;
    for (const auto& stored : items) {
        for (size_t i = 0; i < edited.size(); ++i) {
            if (!used[i] && SameText(stored->KeyID(), edited[i]->KeyID())) {
                used[i] = true;
                next.push_back(edited[i]);
                break;
            }
        }
    }
    // New key IDs are appended in the edit's order.
    for (size_t i = 0; i < edited.size(); ++i)
        if (!used[i] && !matched[i]) next.push_back(edited[i]);
    return next;
}

// Whether the list in memory takes the edit after the keyring's answer. A refused store leaves the
// keychain as it was, and so the list in memory: the session must not run on teams that are not
// stored. Without any keychain nothing is stored anywhere, and the teams live in memory for this
// session only.
bool TakesEdit(const StoreAnswer& answer) {
    return !answer.error && (answer.outcome == StoreOutcome::Stored || answer.outcome == StoreOutcome::NoKeychain);
}

// A load beside the loop is under way; what waits for it.
bool gLoading = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>>& LoadWaiters() {
    static std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiters;
    return waiters;
}

}  // namespace

void APILogin::Load() {
    ModelHooks::Install();
    // Load runs at start, before any token is signed: a key copy an older version left behind
    // (after a crash, say) goes now.
    AppleJWT::RemoveStaleKeyCopies();
    TakeStored(ReadStored(), [] { Save(true); });
}

void APILogin::StartLoad() {
    ModelHooks::Install();
    AppleJWT::RemoveStaleKeyCopies();
    // Until the keyring answers, no team is known, and nothing was found unreadable yet.
    Items().clear();
    UnreadAtLoad() = Unread{};
    gLoading = true;
    OnKeyring(QCoreApplication::instance(), []() noexcept { return ReadStored(); }, [](const StoredRead& read) {
        Guard::Unexpected([&] {
            TakeStored(read, [] {
                OnKeyring(QCoreApplication::instance(), [request = RequestFor(Items())]() noexcept { return Store(request); },
                          [](const StoreAnswer& answer) { Guard::Unexpected([&] { TellStored(answer); }); });
            });
        });
        gLoading = false;
        for (auto& [context, done] : std::exchange(LoadWaiters(), {}))
            if (context) Guard::Unexpected(done);
        // The windows take the teams (or the reason there are none) as they take a saved edit.
        Guard::Unexpected([] { Messaging::Send(QStringLiteral("creds_update")); });
    });
}

bool APILogin::Loading() {
    return gLoading;
}

void APILogin::WhenLoaded(QObject* context, std::function<void()> done) {
    if (!gLoading) {
        done();
        return;
    }
    LoadWaiters().emplace_back(context, std::move(done));
}

bool APILogin::Save(bool allowEmpty) {
    const auto& items = Items();
    if (!allowEmpty && items.empty()) return false;
    return TellStored(Store(RequestFor(items)));
}

bool APILogin::UpdateFromPrefs(const std::vector<std::shared_ptr<APILogin>>& edited) {
    std::optional<std::vector<std::shared_ptr<APILogin>>> next = Edited(edited);
    if (!next) return false;
    const StoreAnswer answer = Store(RequestFor(*next));
    if (TakesEdit(answer)) Items() = std::move(*next);
    return TellStored(answer);
}

void APILogin::StartUpdateFromPrefs(const std::vector<std::shared_ptr<APILogin>>& edited, QObject* context,
                                    std::function<void(bool)> done) {
    std::optional<std::vector<std::shared_ptr<APILogin>>> next = Edited(edited);
    if (!next) {
        done(false);
        return;
    }
    const StoreRequest request = RequestFor(*next);
    // The list takes the keyring's answer whoever asked; only the caller's answer goes with it.
    OnKeyring(QCoreApplication::instance(), [request]() noexcept { return Store(request); },
              [caller = QPointer<QObject>(context), next = std::move(*next), done = std::move(done)](
                  const StoreAnswer& answer) {
                  bool stored = false;
                  Guard::Command([&] {
                      if (TakesEdit(answer)) Items() = next;
                      stored = TellStored(answer);
                  });
                  if (caller) done(stored);
              });
}

void APILogin::StartKeyringCheck(QObject* context, std::function<void(QString problem, bool silent)> done) {
    struct Check {
        QString problem;
        bool silent = false;
    };
    OnKeyring(
        context,
        []() noexcept {
            Check check;
            try {
                check.problem = KeyringProblem(&check.silent);
            } catch (const std::exception& e) {
                check.problem = Guard::Describe(e);
            }
            return check;
        },
        [done = std::move(done)](const Check& check) { done(check.problem, check.silent); });
}

std::optional<QString> APILogin::SharedKeyID(const std::vector<std::shared_ptr<APILogin>>& teams) {
    for (size_t i = 0; i < teams.size(); ++i)
        for (size_t j = i + 1; j < teams.size(); ++j)
            if (SameText(teams[i]->KeyID(), teams[j]->KeyID())) return teams[i]->KeyID();
    return std::nullopt;
}

QString APILogin::KeyringProblem(bool* silent) {
    QString why;
    const KeychainExtensions::Presence presence = KeychainExtensions::KeychainPresence(&why);
    if (silent) *silent = presence == KeychainExtensions::Presence::Silent;
    if (presence == KeychainExtensions::Presence::Answers) return {};
    if (presence == KeychainExtensions::Presence::Silent) return why;
    return why.isEmpty() ? QStringLiteral("No keyring service is available.")
                         : Strings::Sentence(QStringLiteral("No keyring service is available: %1").arg(why));
}

QString APILogin::UnreadReason() {
    const Unread& unread = UnreadAtLoad();
    if (!unread.item.isEmpty()) return unread.item;
    if (!unread.elements.empty())
        return QStringLiteral("%1 of the stored developer teams could not be read.").arg(unread.elements.size());
    return {};
}

QString APILogin::UnreadRemedy() {
    const Unread& unread = UnreadAtLoad();
    if (!unread.item.isEmpty()) return unread.remedy;
    if (!unread.elements.empty())
        return QStringLiteral("They stay stored as they are when you change the other teams.");
    return {};
}

qsizetype APILogin::Count() {
    return qsizetype(Items().size());
}

std::shared_ptr<APILogin> APILogin::LoginAtIndex(qsizetype index) {
    const auto& items = Items();
    if (index < 0 || index >= qsizetype(items.size()))
        throw OutOfBoundsException(QStringLiteral("No developer team at index %1.").arg(index));
    return items[size_t(index)];
}

std::vector<std::shared_ptr<APILogin>> APILogin::GetAllTeams() {
    return Items();
}

QStringList APILogin::GetAllTeamIDs() {
    QStringList ids;
    for (const auto& login : Items()) ids.append(login->TeamID());
    return ids;
}

std::shared_ptr<APILogin> APILogin::GetAPIByTeamID(const QString& teamID) {
    for (const auto& login : Items())
        if (SameText(login->TeamID(), teamID)) return login;
    return nullptr;
}

}  // namespace Apple

namespace Prefs {

bool HasAppleJWTCreds(const QString& teamID) {
    return Apple::APILogin::GetAPIByTeamID(teamID) != nullptr;
}

}  // namespace Prefs
