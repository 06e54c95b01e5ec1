#pragma once
// The credentials item in the user's default keychain. On this system the keychain is the
// Secret Service of the session bus (GNOME Keyring, KWallet), reached through libsecret: one
// generic-password item with the label "Corvinet" whose service and account are both the bundle
// identifier. Nothing here writes any part of the secret anywhere else.

#include <QString>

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

// True when the session has a keychain at all (a Secret Service answers on the session bus). When
// it has none, why (when given) is set to the system's reason.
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

// Unlocks the default keychain when it is locked (the system may ask the user for its password).
// Raises KeychainException when it stays locked.
void UnlockDefaultKeychain();

}  // namespace KeychainExtensions
