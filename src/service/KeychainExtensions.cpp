// glib's headers use the names that Qt defines as keywords, so they come first.
#include <libsecret/secret.h>

#include "KeychainExtensions.h"

#include "core/Exceptions.h"
#include "core/Paths.h"

#include <QByteArray>

#include <cstring>
#include <memory>

namespace KeychainExtensions {

namespace {

const char kLabel[] = "Corvinet";

// A generic password found by service and account alone, whoever stored it.
const SecretSchema* Schema() {
    // The entry with the null name ends the attribute list. The schema is static because callers
    // keep using the returned pointer after this function has ended.
    static const SecretSchema schema = {
        "com.corvinet.Corvinet.GenericPassword",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// The four deleters below make unique_ptr give back what GLib and libsecret hand over. unique_ptr
// skips a null pointer, so none of them tests for one.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemList {
    // The search hands over both the list nodes and a reference on each item. The destructor
    // releases them on every return and throw; a null list is simply an empty one.
    GList* list = nullptr;
    ~ItemList() { g_list_free_full(list, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Every call of the keyring takes it, so that quitting ends a call that waits for a silent keyring.
// Never freed: a call may still hold it while the process ends.
GCancellable* Cancellable() {
    // One object serves all calls and is not reset here, so once cancelled it also fails the calls
    // that come later.
    static GCancellable* const cancellable = g_cancellable_new();
    return cancellable;
}
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;

QString ErrorText(GError* error) {
    return error ? QString::fromUtf8(error->message) : QString();
}

// The Secret Service of the session bus, or null when there is none or it does not answer.
ServicePtr Service(QString* why = nullptr) {
    // The ping comes first because it has a time limit of its own, while secret_service_get_sync
    // takes none. On failure KeychainPresence has already filled why.
    if (KeychainPresence(why) != Presence::Answers) return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, Cancellable(), &error);
    // Takes ownership at once, so the error is freed on return, after its text has been copied
    // into why.
    ErrorPtr guard(error);
    if (!service && why) *why = ErrorText(error);
    return ServicePtr(service);
}

std::unique_ptr<GHashTable, HashUnref> Attributes() {
    // The table frees its keys and values with g_free, hence the g_strdup on each. Searching and
    // storing both use this table, so a stored item is found again. A temporary Attributes() lives
    // until the end of the full expression, which covers the blocking call it is passed to.
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(Core::kBundleIdentifier));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(Core::kBundleIdentifier));
    return std::unique_ptr<GHashTable, HashUnref>(attributes);
}

// Leaves handle empty; FindKeychainItem fills it in once it has a real item.
KeychainItem Description() {
    return KeychainItem{QString::fromUtf8(kLabel), QString::fromUtf8(Core::kBundleIdentifier),
                        QString::fromUtf8(Core::kBundleIdentifier), QString()};
}

}  // namespace

void OnWorkerThread(const std::function<void()>& calls) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const auto done = [context] {
        // FALSE keeps each iteration from blocking, so the loop runs what is ready and ends when
        // nothing is left. It must come before the pop and the unref, while the context is still
        // this thread's default.
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    };
    try {
        calls();
    } catch (...) {
        // Push and pop must pair up on the same thread, so the context is also drained and removed
        // when calls throws.
        done();
        throw;
    }
    done();
}

void CancelCalls() {
    // A cancelled call fails with an ordinary GError, so it takes the same error paths as other
    // failures. KeychainPresence, for one, then answers None, not Silent.
    g_cancellable_cancel(Cancellable());
}

int KeychainTimeoutMs() {
    bool isSet = false;
    const int overridden = qEnvironmentVariableIntValue("CVT_KEYRING_TIMEOUT_MS", &isSet);
    // Unset, not a number, zero or negative all give 5000; "250" gives 250.
    return isSet && overridden > 0 ? overridden : 5000;
}

Presence KeychainPresence(QString* why) {
    // Gives each failing exit its reason and result in one step. When the keychain answers, why is
    // left untouched.
    const auto absent = [why](Presence presence, const QString& reason) {
        if (why) *why = reason;
        return presence;
    };
    GError* error = nullptr;
    // The session bus connection is shared within the process; the unique_ptr drops only the
    // reference taken here.
    std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, Cancellable(), &error));
    ErrorPtr busError(error);
    if (!bus) return absent(Presence::None, ErrorText(busError.get()));
    // Every message bus peer answers a ping at once, before any work of its own: a service that does
    // not has stopped. Its name starts the service when the bus can (as any call of it would).
    error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, KeychainTimeoutMs(), Cancellable(), &error);
    ErrorPtr pingError(error);
    if (reply) {
        g_variant_unref(reply);
        return Presence::Answers;
    }
    // Only a time-out means Silent. Other errors, such as no service by that name or a cancelled
    // call, count as None.
    if (g_error_matches(pingError.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        // 5000 reads "5 seconds", 1000 reads "1 second" and 250 reads "0.25 seconds".
        const double seconds = KeychainTimeoutMs() / 1000.0;
        return absent(Presence::Silent, QStringLiteral("Your keyring did not answer within %1 second%2.")
                                            .arg(QString::number(seconds), seconds == 1 ? QString() : QStringLiteral("s")));
    }
    return absent(Presence::None, ErrorText(pingError.get()));
}

bool HasKeychain(QString* why) {
    // Asks for more than the ping: Service must also connect and open a session, so this can be
    // false although KeychainPresence says Answers.
    return Service(why) != nullptr;
}

std::optional<KeychainItem> MakeDefaultKeychainItem() {
    if (!HasKeychain()) return std::nullopt;
    return Description();
}

std::optional<KeychainItem> FindKeychainItem(QString& password, QString* unreadable) {
    // Writes the reason only when the caller asked for it. Nothing clears unreadable here, so
    // callers should pass an empty string.
    const auto cannotRead = [unreadable](const QString& why) {
        if (unreadable) *unreadable = why;
        return std::nullopt;
    };
    QString why;
    ServicePtr service = Service(&why);
    if (!service) return cannotRead(QStringLiteral("No keychain answered: ") + why);
    GError* error = nullptr;
    ItemList items;
    // UNLOCK may prompt the user and wait for the answer. LOAD_SECRETS fetches the secret along
    // with the item, so the loop below can read it without another call.
    items.list = secret_service_search_sync(
        service.get(), Schema(), Attributes().get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), Cancellable(), &error);
    ErrorPtr guard(error);
    // guard owns the error but has not freed it yet, so the raw pointer is still valid here.
    if (error) return cannotRead(QStringLiteral("The keychain could not be searched: ") + ErrorText(error));
    for (GList* l = items.list; l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) continue;  // still locked: the user refused access
        gsize length = 0;
        // bytes points into value, so the text is copied into password while value is alive.
        const gchar* bytes = secret_value_get(value.get(), &length);
        password = QString::fromUtf8(bytes, qsizetype(length));
        KeychainItem found = Description();
        found.handle = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
        return found;
    }
    // Items matched but none gave up its secret. With no match at all, unreadable stays as it was,
    // which tells the caller that nothing is stored.
    if (items.list) return cannotRead(QStringLiteral("The keychain stayed locked."));
    return std::nullopt;
}

void Password(const QString& text) {
    QString why;
    ServicePtr service = Service(&why);
    if (!service) throw KeychainException(QStringLiteral("No keychain: ") + why);

    const QByteArray bytes = text.toUtf8();
    // The length counts UTF-8 bytes, not characters: "é" is one character but two bytes.
    std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));

    GError* error = nullptr;
    ItemList items;
    // The old secret is about to be replaced, so this search neither loads it nor asks for an
    // unlock.
    items.list = secret_service_search_sync(service.get(), Schema(), Attributes().get(), SECRET_SEARCH_NONE,
                                            Cancellable(), &error);
    ErrorPtr searchError(error);
    if (searchError) throw KeychainException(ErrorText(searchError.get()));

    if (items.list) {
        // In place: the old secret stays until the service has taken the new one.
        auto* item = static_cast<SecretItem*>(items.list->data);
        error = nullptr;
        const bool ok = secret_item_set_secret_sync(item, value.get(), Cancellable(), &error);
        ErrorPtr setError(error);
        if (!ok) throw KeychainException(ErrorText(setError.get()));
        // An item stored under another name (an older version's) takes ours. The secret is saved by
        // now, so a refused label change is no failure of the save.
        std::unique_ptr<gchar, decltype(&g_free)> label(secret_item_get_label(item), &g_free);
        // Calls the service only when the label is missing or differs. The error is still
        // collected, because it has to be freed even though it is ignored.
        if (!label || std::strcmp(label.get(), kLabel) != 0) {
            GError* labelError = nullptr;
            secret_item_set_label_sync(item, kLabel, Cancellable(), &labelError);
            ErrorPtr ignored(labelError);
        }
        return;
    }

    error = nullptr;
    // Reached only when the search found nothing. It uses the same schema and attributes, so the
    // next save finds this item and updates it in place.
    const bool ok = secret_password_storev_binary_sync(Schema(), Attributes().get(), SECRET_COLLECTION_DEFAULT,
                                                       kLabel, value.get(), Cancellable(), &error);
    ErrorPtr storeError(error);
    if (!ok) throw KeychainException(ErrorText(storeError.get()));
}

void UnlockDefaultKeychain() {
    QString why;
    ServicePtr service = Service(&why);
    if (!service) throw KeychainException(QStringLiteral("No keychain: ") + why);
    GError* error = nullptr;
    std::unique_ptr<SecretCollection, GObjectUnref> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, Cancellable(),
                                         &error));
    ErrorPtr aliasError(error);
    // A null collection has two meanings, so the error is tested first: with an error the lookup
    // failed, without one there is no default collection.
    if (aliasError) throw KeychainException(ErrorText(aliasError.get()));
    // No default keychain yet: the first store makes one, nothing to unlock.
    if (!collection || !secret_collection_get_locked(collection.get())) return;

    // The list only borrows the collection, which the unique_ptr still owns. That is why
    // g_list_free below drops the nodes alone, while the unlocked list also gives up its
    // references.
    GList* objects = g_list_append(nullptr, collection.get());
    GList* unlocked = nullptr;
    error = nullptr;
    const gint count = secret_service_unlock_sync(service.get(), objects, Cancellable(), &unlocked, &error);
    g_list_free(objects);
    g_list_free_full(unlocked, g_object_unref);
    ErrorPtr unlockError(error);
    // Nothing unlocked is a failure even without an error, as when the user dismisses the prompt;
    // the fixed text then stands in for the missing message.
    if (count <= 0)
        throw KeychainException(unlockError ? ErrorText(unlockError.get())
                                            : QStringLiteral("The keychain stayed locked."));
}

}  // namespace KeychainExtensions
