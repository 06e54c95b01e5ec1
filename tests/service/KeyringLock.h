#pragma once
// Locks the default collection of the session's keyring, as the desktop does after a time or on
// request, or stops its daemon, as one that hangs. Only for a keyring of the test's own
// (CVT_PRIVATE_KEYRING): nobody can unlock it again, and nothing else may wait for it.

// glib's headers use names that Qt defines as keywords, so they come before any Qt header.
#include <libsecret/secret.h>

#include <fstream>
#include <string>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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

// Stops the process that owns the Secret Service's name on the session bus (SIGSTOP) while this
// lives: it keeps its name and its connections and answers nothing. It goes on (SIGCONT) when this
// goes. Works() tells whether it was stopped.
class FrozenKeyring {
public:
    FrozenKeyring() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        g_object_unref(bus);
        if (!reply) return;
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        if (pid <= 1 || ::kill(pid_t(pid), SIGSTOP) != 0) return;
        mPid = pid_t(pid);
        // The signal takes effect as the process is next scheduled: on a busy machine, a moment later.
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        for (int i = 0; i < 500 && !mStopped; ++i) {
            std::ifstream in(status);
            for (std::string line; std::getline(in, line);)
                if (line.rfind("State:", 0) == 0) mStopped = line.find("T (stopped)") != std::string::npos;
            if (!mStopped) ::usleep(10000);
        }
    }
    ~FrozenKeyring() {
        if (mPid > 0) ::kill(mPid, SIGCONT);
    }
    FrozenKeyring(const FrozenKeyring&) = delete;
    FrozenKeyring& operator=(const FrozenKeyring&) = delete;
    bool Works() const { return mStopped; }

private:
    pid_t mPid = 0;
    bool mStopped = false;
};

}  // namespace ServiceTest
