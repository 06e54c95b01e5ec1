// The keychain of the fuzz targets: one credentials item held in memory. Defines all of
// service/KeychainExtensions.h, so the Secret Service is not linked.

#include "FuzzSupport.h"

#include "service/KeychainExtensions.h"

#include <optional>

namespace {
std::optional<QByteArray>& Item() {
    static std::optional<QByteArray> item;
    return item;
}
}  // namespace

namespace Fuzz {
void SetKeychainItem(const QByteArray* text) {
    Item() = text ? std::optional<QByteArray>(*text) : std::nullopt;
}
const QByteArray* KeychainItem() {
    return Item() ? &*Item() : nullptr;
}
}  // namespace Fuzz

namespace KeychainExtensions {

// The memory always answers, at once.
Presence KeychainPresence(QString* why) {
    if (why) why->clear();
    return Presence::Answers;
}

int KeychainTimeoutMs() {
    return 5000;
}

bool HasKeychain(QString* why) {
    if (why) why->clear();
    return true;
}

std::optional<KeychainItem> MakeDefaultKeychainItem() {
    return KeychainItem{QStringLiteral("Corvinet"), QStringLiteral("com.corvinet.Corvinet"),
                        QStringLiteral("com.corvinet.Corvinet"), QString()};
}

std::optional<KeychainItem> FindKeychainItem(QString& password, QString* unreadable) {
    if (unreadable) unreadable->clear();
    if (!Item()) return std::nullopt;
    // The Secret Service hands the secret over as UTF-8 text.
    password = QString::fromUtf8(*Item());
    KeychainItem found = *MakeDefaultKeychainItem();
    found.handle = QStringLiteral("/fuzz/item");
    return found;
}

void Password(const QString& text) {
    Item() = text.toUtf8();
}

// The memory needs no thread and no main context of its own.
void OnWorkerThread(const std::function<void()>& calls) {
    calls();
}

void CancelCalls() {}

void UnlockDefaultKeychain() {}

}  // namespace KeychainExtensions
