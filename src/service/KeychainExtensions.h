#pragma once
// The credentials item in the user's default keychain. On this system the keychain is the
// Secret Service of the session bus (GNOME Keyring, KWallet), reached through libsecret: one
// generic-password item with the label "Corvinet" whose service and account are both the bundle
// identifier. Nothing here writes any part of the secret anywhere else. Every call here waits for
// the keyring (up to KeychainTimeoutMs for its first answer, longer for the user at an unlock
// prompt): the application calls them on a thread beside the event loop (APILogin).

#include <QString>

#include <functional>
#include <optional>

namespace KeychainExtensions {

// A description of the credentials item. handle is the item's object path on the bus once the
// item was found in the keychain, "" before.
struct KeychainItem {
    QString label;
    QString serviceName;
    QString accountName;
    QString handle;
};

// Whether the session has a keychain: a Secret Service on the session bus that answers. One that
// is there but does not answer within KeychainTimeoutMs (a stopped or hung daemon) is Silent, so that
// no call waits for the bus's own time-out of 25 seconds a message.
enum class Presence { Answers, None, Silent };
// When the keychain does not answer, why (when given) is set to the reason.
Presence KeychainPresence(QString* why = nullptr);
// How long the keychain may take to answer: 5 seconds, or CVT_KEYRING_TIMEOUT_MS (tests).
int KeychainTimeoutMs();

// True when the session has a keychain that answers (KeychainPresence). When it has none, why (when
// given) is set to the reason.
bool HasKeychain(QString* why = nullptr);

// A fresh description of the credentials item; nullopt when there is no keychain. It does not
// touch the stored item.
std::optional<KeychainItem> MakeDefaultKeychainItem();

// Looks the credentials item up. When it is there, sets password to its text and answers it (with
// its handle); otherwise, or when the keychain refuses access, answers nullopt and leaves password.
// unreadable (when given) tells the two apart: it is set to the reason when an item may exist
// that could not be read (the keychain stayed locked, the user refused, the lookup failed, no
// keychain answered), and left empty when there is surely none.
std::optional<KeychainItem> FindKeychainItem(QString& password, QString* unreadable = nullptr);

// Stores text as the credentials item's password. An existing item keeps its identity and gets the
// new secret in place, so a failed store never loses what was stored before; without one the item
// is created in the default keychain. Raises KeychainException when the keychain refuses.
void Password(const QString& text);

// Runs calls (keyring calls of this namespace) on a thread beside the event loop: with a main
// context of that thread's own, which is then left to finish what the calls handed it (the bus
// library frees some of what a call made only from there).
void OnWorkerThread(const std::function<void()>& calls);

// Makes every keyring call that waits now, and every later one, end at once as failed: the
// application is quitting and must not wait for a keyring that does not answer.
void CancelCalls();

// Unlocks the default keychain when it is locked (the system may ask the user for its password).
// Raises KeychainException when it stays locked.
void UnlockDefaultKeychain();

}  // namespace KeychainExtensions
