#pragma once
// Small operations on the item views that serve as list boxes (a QTreeView or a QTableView with a
// horizontal header).
//
// A list's column widths are kept as one text of comma-separated entries, as the windows write them:
// a number of points ("120"), a share of the visible width ("50%"), or a share of what is left ("*",
// "2*"). The entries are applied to the header now and again whenever the view changes its size.
// A width the user drags (or sets by double-clicking a column's edge) holds for the life of the
// list: its entry no longer decides that column, and the others share what it leaves.

#include <QString>

#include <optional>

class QAbstractItemView;
class QHeaderView;

namespace ListboxExtensions {

// Width of text in the monospaced font at the list's font size, measured off-screen; the list is
// not touched.
double MeasureText(const QAbstractItemView* list, const QString& text);

// Replaces the entry at index of the column-widths text by width; the other entries stay exactly
// as they were. An index outside the entries raises OutOfBoundsException and changes nothing.
void SetColumnWidthAt(QAbstractItemView* list, int index, double width);

QString ColumnWidths(const QAbstractItemView* list);
void SetColumnWidths(QAbstractItemView* list, const QString& widths);

// The width the user gave the column, if any.
std::optional<int> UserColumnWidth(const QAbstractItemView* list, int index);

// The header whose sections are the list's columns; nullptr for a view without one.
QHeaderView* ColumnHeader(const QAbstractItemView* list);

}  // namespace ListboxExtensions
