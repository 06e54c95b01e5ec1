#pragma once
// A snapshot of a list's sort column, sort direction and selected row, taken before the list is
// emptied and refilled and reapplied after. It restores the row position, not the row's item.

#include <QPointer>

class QAbstractItemView;

class ListboxSortOrder {
public:
    enum class SortDirection { None = 0, Ascending = 1, Descending = -1 };

    // Raises NilObjectException for a nil list.
    static ListboxSortOrder Create(QAbstractItemView* list);

    void Reapply();

    int Column() const { return mColumn; }
    SortDirection Direction() const { return mSortDirection; }
    int SelectedIndex() const { return mSelectedIndex; }

    // The list's state as the snapshot reads it: sort column (-1 when none), its direction, and
    // the lowest selected row (-1 when none).
    static int SortColumnOf(const QAbstractItemView* list);
    static SortDirection SortDirectionOf(const QAbstractItemView* list);
    static int SelectedRowOf(const QAbstractItemView* list);

private:
    ListboxSortOrder() = default;

    int mColumn = -1;
    QPointer<QAbstractItemView> mListbox;
    int mSelectedIndex = -1;
    SortDirection mSortDirection = SortDirection::None;
};
