#pragma once
// Locks the default collection of the session's keyring, as the desktop does after a time or on
// request. Only for a keyring of the test's own (CVT_PRIVATE_KEYRING): nobody can unlock it again.

// glib's headers use names that Qt defines as keywords, so they come before any Qt header.
#include <libsecret/secret.h>

namespace ServiceTest {

// True when the default collection is locked afterwards.
inline bool LockDefaultKeyring() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service) return false;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    bool locked = false;
    if (collection) {
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr) == 1;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_object_unref(service);
    return locked;
}

}  // namespace ServiceTest
