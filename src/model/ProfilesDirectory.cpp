#include "ProfilesDirectory.h"

#include "ProvisioningProfile.h"
#include "core/Exceptions.h"
#include "core/FileInput.h"
#include "core/Paths.h"
#include "platform/NSFileManager.h"
#include "shell/Logging.h"
#include "shell/Prefs.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

namespace Apple {

namespace {

// The user's Library folder from the file manager, or our own when it names nothing that exists.
QString LibraryFolder() {
    const QFileInfo file =
        NSFileManager::URLForDirectory(NSFileManager::LibraryDirectory, NSFileManager::UserDomainMask).File();
    if (file.filePath().isEmpty() || !file.exists()) return Core::LibraryDir();
    return file.absoluteFilePath();
}

bool HasProfileExtension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    if (!dot) return false;
    return ::strcasecmp(dot + 1, "mobileprovision") == 0 || ::strcasecmp(dot + 1, "provisionprofile") == 0;
}

// A file changed this long before a listing started shows any later change in its times, whatever
// the granularity of the file system's clock (two seconds at worst); one changed since may change
// again without its times showing it.
constexpr qint64 kSettledNs = 2'000'000'000;

qint64 Ns(const timespec& t) {
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// What a listing learnt of one file: the profile it gave, or that it gave none.
struct ListedFile {
    // The file as it was found; while it is found so again, it holds the same bytes.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    int statError = 0;
    // Changed well before it was read: a change since then shows in its times.
    bool settled = false;
    qsizetype dataSize = -1;  // -1: it could not be read
    quint64 digest = 0;
    // The profile the file gave as it was read (null: none); listings hand out copies of it.
    std::shared_ptr<ProvisioningProfile> profile;

    void Found(const struct stat& st, int error, qint64 settledBefore) {
        statError = error;
        if (error) return;
        device = st.st_dev;
        inode = st.st_ino;
        size = st.st_size;
        modified = Ns(st.st_mtim);
        changed = Ns(st.st_ctim);
        settled = modified < settledBefore && changed < settledBefore;
    }

    bool SameFile(const struct stat& st, int error) const {
        if (error || statError) return error == statError;
        return device == st.st_dev && inode == st.st_ino && size == st.st_size && modified == Ns(st.st_mtim) &&
               changed == Ns(st.st_ctim);
    }
};

// What the last listing learnt, by the file's name in the folder it listed. Every refresh lists the
// folder again and the files seldom change between two: a file found as it was is taken as it was
// read, without being read again; one found changed is read, and parsed only when its bytes are new.
// The profiles it keeps are never handed out, so nothing changes them once made.
struct ListedFolder {
    QByteArray folder;
    QHash<QByteArray, ListedFile> files;
};

ListedFolder& Listed() {
    static ListedFolder listed;
    return listed;
}

std::mutex& ListingLock() {
    static std::mutex lock;
    return lock;
}

// Listings run one at a time on a thread of their own: Apple's pages, read on the global pool,
// never wait behind one, and a listing that waits for another holds no thread of that pool.
QThreadPool& ListingPool() {
    struct OneThread : QThreadPool {
        OneThread() { setMaxThreadCount(1); }
    };
    static OneThread pool;
    return pool;
}

// Called before each file a listing reads (under the listing lock); tests count and hold there.
std::function<void()>& FileHook() {
    static std::function<void()> hook;
    return hook;
}

// Set as the application quits: every listing started beside the loop stops at its next file, as
// a dropped one does; nobody takes its answer any more.
std::atomic<bool> gQuitting{false};

// At quit the listing under way stops and its thread is waited for while everything it touches
// (the cache, the reader's tables, the toolkit's own) is still there: the exit handlers that
// destroy them run after the application object is gone.
void StopListings() {
    gQuitting.store(true, std::memory_order_relaxed);
    ListingPool().waitForDone();
}

}  // namespace

QString ProfilesDirectory() {
    try {
        const QString library = LibraryFolder();
        if (library.isEmpty()) return {};
        if (Prefs::IntegerValue(QStringLiteral("xojo_version")) != 0)
            return library + QStringLiteral("/Developer/Xcode/UserData/Provisioning Profiles");
        return library + QStringLiteral("/MobileDevice/Provisioning Profiles");
    } catch (const NilObjectException&) {
        return {};
    }
}

QString ProvisioningProfile::file() const {
    const QString folder = ProfilesDirectory();
    if (folder.isEmpty()) throw NilObjectException(QStringLiteral("The profiles folder cannot be determined"));
    const QString name = Filename();
    if (name.isEmpty()) throw NilObjectException(QStringLiteral("The profile's UUID cannot name a file"));
    return folder + QLatin1Char('/') + name;
}

std::vector<std::shared_ptr<ProvisioningProfile>> ProvisioningProfile::GetLocalProfiles(const QString& teamID,
                                                                                      QStringList& duplicates) {
    LocalProfiles listed = ListLocalProfiles(ProfilesDirectory(), teamID);
    LogSkippedProfiles(listed.skipped);
    for (const QString& uuid : std::as_const(listed.duplicates))
        if (!duplicates.contains(uuid, Qt::CaseInsensitive)) duplicates.append(uuid);
    return std::move(listed.profiles);
}

LocalProfiles ProvisioningProfile::ListLocalProfiles(const QString& folder, const QString& teamID,
                                                     const std::atomic<bool>* dropped) {
    LocalProfiles result;
    const auto isDropped = [dropped] {
        return dropped && (dropped->load(std::memory_order_relaxed) || gQuitting.load(std::memory_order_relaxed));
    };
    if (folder.isEmpty() || isDropped()) return result;
    // What a listing learns is kept for the next one: one listing at a time, whichever thread runs it.
    const std::lock_guard<std::mutex> lock(ListingLock());

    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    const qint64 settledBefore = Ns(started) - kSettledNs;

    // What the last listing learnt serves only the folder it listed; only what this one finds is
    // kept for the next.
    const QByteArray encodedFolder = QFile::encodeName(folder);
    ListedFolder& cache = Listed();
    const QHash<QByteArray, ListedFile> previous =
        cache.folder == encodedFolder ? std::exchange(cache.files, {}) : QHash<QByteArray, ListedFile>();
    cache.files.clear();
    cache.folder = encodedFolder;

    // Closed however the listing ends, also when it raises: a worker thread lists it again and again.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(encodedFolder.constData()), &::closedir);
    if (!dir) {
        // A missing folder holds no profiles; one that cannot be opened must not pass for an empty one.
        if (const int error = errno; error != ENOENT) {
            result.unreadFolder = folder;
            result.unreadFolderError = QString::fromLocal8Bit(std::strerror(error));
        }
        return result;
    }
    const int dirfd = ::dirfd(dir.get());
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (HasProfileExtension(entry->d_name)) names.emplace_back(entry->d_name);
    // A fixed order of reading keeps the order of equal expiration dates the same from run to run.
    std::sort(names.begin(), names.end());

    cache.files.reserve(qsizetype(names.size()));
    std::vector<std::pair<qint64, std::shared_ptr<ProvisioningProfile>>> listed;
    listed.reserve(names.size());
    QSet<QString> seen;
    thread_local QByteArray buffer;
    for (auto at = names.cbegin(); at != names.cend(); ++at) {
        const QByteArray& name = *at;
        if (isDropped()) {
            // What was learnt of the files not looked at yet still serves the next listing, which
            // checks each file again before it takes it.
            for (; at != names.cend(); ++at) {
                const auto known = previous.constFind(*at);
                if (known != previous.cend()) cache.files.insert(*at, *known);
            }
            return LocalProfiles{};
        }
        if (FileHook()) FileHook()();
        // The link's target, as reading it would find it; looked at only where that can spare a read.
        struct stat st {};
        const auto look = [&] { return ::fstatat(dirfd, name.constData(), &st, 0) == 0 ? 0 : errno; };
        const auto known = previous.constFind(name);
        ListedFile entry;
        if (known != previous.cend() && known->settled && known->SameFile(st, look())) {
            entry = *known;
        } else {
            // A file far larger than any profile is not read: it would only cost memory and time.
            QString why;
            struct stat info {};
            const bool opened = Core::ReadRegularFileAt(dirfd, name, kMaxFileSize, buffer, &why, &info);
            if (opened)
                entry.Found(info, 0, settledBefore);
            else
                entry.Found(st, look(), settledBefore);
            if (opened) {
                entry.dataSize = buffer.size();
                entry.digest = BytesDigest(buffer);
                if (known != previous.cend() && known->dataSize == entry.dataSize && known->digest == entry.digest) {
                    // The same bytes as before: what they gave then stands.
                    entry.profile = known->profile;
                    why.clear();
                } else {
                    try {
                        std::shared_ptr<ProvisioningProfile> profile = CreateFromPlist(buffer, false, &why);
                        if (profile) profile->KeepFileOnly(encodedFolder + '/' + name);
                        entry.profile = std::move(profile);
                    } catch (const RuntimeException& e) {
                        why = e.Message();
                    }
                }
            } else if (known != previous.cend() && known->dataSize < 0) {
                // Still unreadable: said once.
                why.clear();
            }
            // The name and the reason only: the file's content may be large, and is the user's.
            if (!why.isEmpty())
                result.skipped.append(QStringLiteral("Skipped the profile file %1: %2").arg(QFile::decodeName(name), why));
        }
        cache.files.insert(name, entry);
        if (!entry.profile) continue;

        // The listing keeps the profile as its file gave it, never handed out: each listing hands
        // out copies of their own, which the receiver may change, on its own thread.
        if (!teamID.isEmpty() && !entry.profile->AssociatedWithTeam(teamID)) continue;
        std::shared_ptr<ProvisioningProfile> profile = entry.profile->Copy();
        listed.emplace_back(profile->mExpirationDate.toMSecsSinceEpoch() / 1000, profile);
        const QString key = profile->mUUID.toUpper();
        if (seen.contains(key)) {
            if (!result.duplicates.contains(profile->mUUID, Qt::CaseInsensitive)) result.duplicates.append(profile->mUUID);
        } else {
            seen.insert(key);
        }
    }
    // A buffer grown for an odd large file is not kept.
    if (buffer.capacity() > 256 * 1024) buffer = QByteArray();

    std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    result.profiles.reserve(listed.size());
    for (auto& entry : listed) result.profiles.push_back(std::move(entry.second));
    return result;
}

void LogSkippedProfiles(const QStringList& skipped) {
    // The lines of one listing go to the log together, a few thousand at a time.
    for (qsizetype i = 0; i < skipped.size(); i += 1000)
        Logging::WriteLine(QStringList(skipped.mid(i, 1000)).join(QLatin1Char('\n')));
}

QObject* StartLocalProfiles(const QString& teamID, std::function<void(LocalProfiles)> handler, QObject* parent) {
    static const bool stopsAtQuit = (qAddPostRoutine(StopListings), true);
    Q_UNUSED(stopsAtQuit);
    // The folder is worked out here: the file manager and the preferences belong to this thread.
    const QString folder = ProfilesDirectory();
    auto* watcher = new QFutureWatcher<LocalProfiles>(parent);
    // A listing whose answer nobody takes any more stops at its next file.
    const auto dropped = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(watcher, &QObject::destroyed, [dropped] { dropped->store(true, std::memory_order_relaxed); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, handler = std::move(handler)] {
        watcher->deleteLater();
        handler(watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run(&ListingPool(), [folder, teamID, dropped]() noexcept {
        try {
            return ProvisioningProfile::ListLocalProfiles(folder, teamID, dropped.get());
        } catch (...) {
            LocalProfiles failed;
            failed.error = std::current_exception();
            return failed;
        }
    }));
    return watcher;
}

namespace Testing {
void ForgetListedProfiles() {
    const std::lock_guard<std::mutex> lock(ListingLock());
    Listed() = {};
}

void SetListingFileHook(std::function<void()> hook) {
    const std::lock_guard<std::mutex> lock(ListingLock());
    FileHook() = std::move(hook);
}

void WaitForListings() {
    ListingPool().waitForDone();
}
}  // namespace Testing

}  // namespace Apple
