#pragma once
// The desktop's trash as file managers on Linux keep it: an item moves into the trash's files folder
// and a note beside it (info/NAME.trashinfo) says where it came from and when, so the file manager
// can show it and put it back. Items of the home's volume go to the home trash ($XDG_DATA_HOME/Trash);
// items of another volume to that volume's own ($topdir/.Trash/$uid, else $topdir/.Trash-$uid).
// Every step is bounded: a trash that cannot take an item is refused with its reason, and nothing is
// ever copied, so a move takes no longer than a few renames.

#include <QByteArray>
#include <QString>

namespace Trash {

// Whether the trash would take the item at path now (without changing anything): false with the
// reason in why.
bool Check(const QByteArray& path, QString* why);

// Moves the item at path (a file, a folder or a link, as it is) into the trash. False with the reason
// in why, the item then left where it was; inTrash, when given, receives where it now lies.
bool Move(const QByteArray& path, QString* why, QByteArray* inTrash = nullptr);

// Puts an item that Move moved (inTrash as it answered) back at path, which must be free, and removes
// its note. False with the reason in why when it could not.
bool PutBack(const QByteArray& inTrash, const QByteArray& path, QString* why);

}  // namespace Trash
