#pragma once
// Walking, copying and removing a folder with everything in it, by the file system's own bytes
// (readdir and lstat): a name that is not UTF-8 is an item like any other. Links are never followed.
// Nothing here touches the object runtime or the event loop, so it may run on a thread of its own.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>

#include <sys/stat.h>

namespace Core::FileTree {

// Why a walk, copy or removal stopped: the errno and the item it failed on (a native path). A
// stop asked for through the flag answers ECANCELED.
struct Failure {
    int error = 0;
    QByteArray item;
    explicit operator bool() const { return error != 0; }
};

// Calls visit for every item below root (root itself not), a folder before what it holds, with the
// item's native path, its path relative to root and what lstat says of it. visit answers whether to
// go on; false ends the walk without a failure. stop, when given, is looked at before each item.
using Visitor = std::function<bool(const QByteArray& path, const QByteArray& relative, const struct stat& info)>;
Failure Walk(const QByteArray& root, const Visitor& visit, const std::atomic_bool* stop = nullptr);

// The names in a folder, sorted by their bytes ("." and ".." left out).
Failure Names(const QByteArray& folder, QList<QByteArray>& names);

// Where the link at path leads, as the link has it written; target is empty after a failure.
Failure LinkTarget(const QByteArray& path, QByteArray& target);

// Whether lstat sees a FIFO, a device or a socket: something that is neither a file, a folder nor
// a link, which a copy must not open.
bool IsSpecial(mode_t mode);

// Copies the item at from to to, which must not exist: a folder with everything in it, links as
// links, files and folders with their modes; with ownerWritable the copy's files and folders are
// also readable and writable by their owner (folders searchable), so it can be changed and removed.
// A FIFO, a device or a socket is refused (EOPNOTSUPP) without being opened. A failed copy leaves
// nothing at to.
Failure Copy(const QByteArray& from, const QByteArray& to, bool ownerWritable, const std::atomic_bool* stop = nullptr);

// Removes the item at path with everything in it; links are removed, never followed. With
// makeWritable a folder of this user that it may not change gets owner permissions first, so a
// folder made read-only by a build system empties too. Goes on past a failure and answers the first.
Failure Remove(const QByteArray& path, bool makeWritable);

// A name or path as text for people: bytes that are not UTF-8 are shown as \xFF.
QString Shown(const QByteArray& bytes);
// Whether a name reads as text that gives the same bytes back: only such a path can be handed to a tool.
bool IsText(const QByteArray& bytes);

// "“item”: reason", the item shown from the first of bases that it lies in or is (that base's own
// name first), so a failure names the item, not only the folder the operation was asked for.
QString FailureText(const Failure& failure, const QList<QByteArray>& bases);

}  // namespace Core::FileTree
