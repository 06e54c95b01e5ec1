#include "Trash.h"

#include "Strings.h"
#include "core/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Trash {

namespace {

// Names tried for one item before the trash is said to hold too many of that name: each try is one
// look-up, so even the last is quick.
constexpr int kNamesTried = 10000;
// The longest name of a folder entry; the note's name adds its suffix to the item's.
constexpr qsizetype kNameMax = 255;
constexpr char kNoteSuffix[] = ".trashinfo";

QString Quoted(const QByteArray& path) {
    return QStringLiteral("\u201c%1\u201d").arg(QFile::decodeName(path));
}

QString ErrnoText(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

QByteArray Parent(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

// A trash: the folder that holds files/ and info/, and, for a volume's own trash, the volume's top
// folder, to which its notes' paths are relative (the home trash's notes hold absolute paths).
struct Place {
    QByteArray folder;
    QByteArray topdir;
};

// The home trash is the user's own, and may be a link to a folder of the user's elsewhere; a trash
// that the users of a volume share must not be a link.
enum class Links { Followed, Refused };

// The absolute path without "." and "..", and the item's name; false when it names no item.
bool Split(const QByteArray& path, QByteArray* item, QByteArray* name) {
    const QByteArray absolute = path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path;
    *item = Core::CleanNativePath(absolute);
    if (*item == "/") return false;
    *name = item->mid(item->lastIndexOf('/') + 1);
    return true;
}

// Why the folder could not be made where it is missing; empty when the nearest existing folder above
// it takes new items.
QString WhyNotMade(const QByteArray& path) {
    QByteArray above = path;
    do {
        above = Parent(above);
        struct stat st {};
        if (::stat(above.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1: %2").arg(Quoted(above), ErrnoText(ENOTDIR));
            if (::faccessat(AT_FDCWD, above.constData(), W_OK | X_OK, AT_EACCESS) != 0)
                return QStringLiteral("%1: %2").arg(Quoted(above), ErrnoText(errno));
            return QString();
        }
        if (errno != ENOENT) return QStringLiteral("%1: %2").arg(Quoted(above), ErrnoText(errno));
    } while (above != "/");
    return ErrnoText(ENOENT);
}

// Why a folder of the trash (what: "folder", "files folder" or "info folder") cannot take items: it
// must be a folder of this user's that this process may write in. create: a missing one is made
// (with the folders above it); else it only has to be one that could be made.
QString Unusable(const QByteArray& path, const QString& what, bool create, Links links) {
    const auto said = [&](const QString& how) {
        return Strings::Param(QStringLiteral("The Trash's %1 %2 %3"), {what, Quoted(path), how});
    };
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) return said(QStringLiteral("cannot be used: ") + ErrnoText(errno));
        if (!create) {
            const QString why = WhyNotMade(path);
            return why.isEmpty() ? QString() : said(QStringLiteral("cannot be made: ") + why);
        }
        QDir().mkpath(QFile::decodeName(Parent(path)));
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return said(QStringLiteral("cannot be made: ") + ErrnoText(errno));
        if (::lstat(path.constData(), &st) != 0) return said(QStringLiteral("cannot be used: ") + ErrnoText(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        if (links == Links::Refused) return said(QStringLiteral("is a link, which a trash shared on a volume must not be"));
        if (::stat(path.constData(), &st) != 0) return said(QStringLiteral("is a link that leads nowhere"));
    }
    if (!S_ISDIR(st.st_mode)) return said(QStringLiteral("is not a folder"));
    if (::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return said(QStringLiteral("is not writable: ") + ErrnoText(errno));
    if (st.st_uid != ::geteuid()) return said(QStringLiteral("belongs to another user"));
    return QString();
}

// path itself when it exists, else the nearest folder above it that does.
QByteArray Existing(QByteArray path) {
    struct stat st {};
    while (path != "/" && ::lstat(path.constData(), &st) != 0) path = Parent(path);
    return path;
}

// The trash for an item of folder: the home trash for the home's volume, else the volume's own.
bool Locate(const QByteArray& folder, bool create, Place* place, QString* why) {
    const QByteArray home = QFile::encodeName(Core::ApplicationSupportDir() + QStringLiteral("/Trash"));
    const QStorageInfo itemVolume(QFile::decodeName(folder));
    const QStorageInfo homeVolume(QFile::decodeName(Existing(home)));
    if (!itemVolume.isValid() || !homeVolume.isValid() || itemVolume == homeVolume) {
        *place = Place{home, {}};
        *why = Unusable(home, QStringLiteral("folder"), create, Links::Followed);
        return why->isEmpty();
    }
    // Another volume: its top folder's .Trash, when an administrator made it (a sticky folder that
    // is no link) holds one trash per user; else the user's own .Trash-$uid there.
    const QByteArray top = QFile::encodeName(itemVolume.rootPath());
    const QByteArray base = top == "/" ? QByteArray() : top;
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat st {};
    const QByteArray shared = base + "/.Trash";
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = shared + '/' + uid;
        if (Unusable(mine, QStringLiteral("folder"), create, Links::Refused).isEmpty()) {
            *place = Place{mine, top};
            return true;
        }
    }
    const QByteArray own = base + "/.Trash-" + uid;
    const QString problem = Unusable(own, QStringLiteral("folder"), create, Links::Refused);
    if (problem.isEmpty()) {
        *place = Place{own, top};
        return true;
    }
    // Never the home trash: the move would have to copy the item across volumes.
    *why = Strings::Param(QStringLiteral("It lies on the volume at %1, whose trash cannot be used: %2"), {Quoted(top), problem});
    return false;
}

// The trash and its two folders, ready (create) or only able to take an item.
bool Ready(const QByteArray& item, bool create, Place* place, QString* why) {
    if (!Locate(Parent(item), create, place, why)) return false;
    const Links links = place->topdir.isEmpty() ? Links::Followed : Links::Refused;
    for (const char* sub : {"files", "info"}) {
        *why = Unusable(place->folder + '/' + sub, QLatin1String(sub) + QStringLiteral(" folder"), create, links);
        if (!why->isEmpty()) return false;
    }
    return true;
}

// The name in the trash: the item's own, then with "-0001", "-0002", ...; cut so that its note's
// name is still a name a folder takes.
QByteArray TrashedName(const QByteArray& name, int n) {
    const QByteArray suffix = n == 0 ? QByteArray() : '-' + QByteArray::number(n).rightJustified(4, '0');
    const qsizetype room = kNameMax - qsizetype(sizeof kNoteSuffix - 1) - suffix.size();
    QByteArray stem = name;
    if (stem.size() > room) {
        QString text = QFile::decodeName(stem);
        if (QFile::encodeName(text) == stem) {
            // A name that is text loses whole characters.
            while (QFile::encodeName(text).size() > room) {
                text.chop(1);
                if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);
            }
            stem = QFile::encodeName(text);
        } else {
            stem.truncate(room);
        }
    }
    return stem + suffix;
}

// What the trash notes of an item: where it was (relative to a volume's top folder in its trash),
// percent-encoded, and when it was trashed, in local time.
QByteArray Note(const QByteArray& item, const Place& place) {
    QByteArray where = item;
    if (!place.topdir.isEmpty() && place.topdir != "/") where = item.mid(place.topdir.size() + 1);
    return "[Trash Info]\nPath=" + where.toPercentEncoding("/") + "\nDeletionDate=" +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';
}

// Moves from to to, which must not exist. Answers 0 or the errno of the failure.
int MoveNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

bool Refuse(QString* why, const QString& reason) {
    if (why) *why = reason;
    return false;
}

// Why the item's own folder would keep it: the move takes an entry out of that folder. "" when it
// lets it go.
QString Held(const QByteArray& item) {
    const QByteArray folder = Parent(item);
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return Strings::Param(QStringLiteral("Its folder %1 is not writable: %2"), {Quoted(folder), ErrnoText(errno)});
    // A shared folder such as /tmp (a sticky one) lets only the owner of an item, or of the folder,
    // take it out; root may take any.
    const uid_t me = ::geteuid();
    struct stat dir {}, own {};
    if (me != 0 && ::stat(folder.constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) && dir.st_uid != me &&
        ::lstat(item.constData(), &own) == 0 && own.st_uid != me)
        return Strings::Param(QStringLiteral("Its folder %1 lets only an item's owner move it, and it belongs to another user"),
                              {Quoted(folder)});
    return QString();
}

// What a check and a move share: the item's absolute path and name, that it is there and its folder
// lets it go, and the trash that would take it (its folders made when make).
bool Prepare(const QByteArray& path, bool make, QByteArray* item, QByteArray* name, Place* place, QString* why) {
    if (!Split(path, item, name)) return Refuse(why, QStringLiteral("It names no item"));
    struct stat st {};
    if (::lstat(item->constData(), &st) != 0) return Refuse(why, ErrnoText(errno));
    if (const QString held = Held(*item); !held.isEmpty()) return Refuse(why, held);
    QString problem;
    if (!Ready(*item, make, place, &problem)) return Refuse(why, problem);
    return true;
}

}  // namespace

bool Check(const QByteArray& path, QString* why) {
    QByteArray item, name;
    Place place;
    if (!Prepare(path, false, &item, &name, &place, why)) return false;
    // The move is a rename: it cannot leave its volume, and the files folder may lead to another.
    struct stat from {}, to {};
    if (::stat(Parent(item).constData(), &from) == 0 && ::stat(Existing(place.folder + "/files").constData(), &to) == 0 &&
        from.st_dev != to.st_dev)
        return Refuse(why, Strings::Param(QStringLiteral("It lies on another volume than the Trash %1"), {Quoted(place.folder)}));
    return true;
}

bool Move(const QByteArray& path, QString* why, QByteArray* inTrash) {
    QByteArray item, name;
    Place place;
    if (!Prepare(path, true, &item, &name, &place, why)) return false;
    struct stat st {};
    const QByteArray files = place.folder + "/files", info = place.folder + "/info";
    const QByteArray note = Note(item, place);
    for (int n = 0; n < kNamesTried; ++n) {
        const QByteArray trashed = TrashedName(name, n);
        const QByteArray target = files + '/' + trashed, noteFile = info + '/' + trashed + kNoteSuffix;
        if (::lstat(target.constData(), &st) == 0) continue;
        // The note comes first, under a name nobody else holds: the file manager then never shows an
        // item it knows nothing of, and two movers never share a name.
        const int fd = ::open(noteFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return Refuse(why, Strings::Param(QStringLiteral("The Trash's info folder %1 is not writable: %2"), {Quoted(info), ErrnoText(errno)}));
        }
        int failure = Core::WriteAll(fd, note);
        if (::close(fd) != 0 && !failure) failure = errno;
        if (failure) {
            ::unlink(noteFile.constData());
            return Refuse(why, Strings::Param(QStringLiteral("The Trash's info folder %1 cannot be written: %2"), {Quoted(info), ErrnoText(failure)}));
        }
        failure = MoveNoReplace(item, target);
        if (failure == 0) {
            if (inTrash) *inTrash = target;
            return true;
        }
        ::unlink(noteFile.constData());
        if (failure == EEXIST) continue;
        if (failure == EXDEV)
            return Refuse(why, Strings::Param(QStringLiteral("It lies on another volume than the Trash %1"), {Quoted(place.folder)}));
        return Refuse(why, Strings::Param(QStringLiteral("It cannot be moved to %1: %2"), {Quoted(files), ErrnoText(failure)}));
    }
    return Refuse(why, Strings::Param(QStringLiteral("The Trash already holds %1 items named %2"),
                                      {QString::number(kNamesTried), Quoted(name)}));
}

bool PutBack(const QByteArray& inTrash, const QByteArray& path, QString* why) {
    if (const int failure = MoveNoReplace(inTrash, path)) return Refuse(why, ErrnoText(failure));
    // Without the item its note would show a ghost in the trash.
    const QByteArray files = Parent(inTrash);
    if (files.endsWith("/files")) {
        const QByteArray note = Parent(files) + "/info/" + inTrash.mid(files.size() + 1) + kNoteSuffix;
        ::unlink(note.constData());
    }
    return true;
}

}  // namespace Trash
