/*
 * Sorts the rows between the two layout signals and re-points the persistent indexes, so that
 * views keep hold of the same rows.
 */
#include "mainwindow/SortedRowsModel.h"

void SortedRowsModel::sort(int column, Qt::SortOrder order) {
    mSortColumn = column;
    mSortOrder = order;
    if (rowCount() == 0) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<size_t> from = SortRows();
    std::vector<int> newRow(from.size());
    // Inverts the permutation: from {2, 0, 1} gives newRow {1, 2, 0}, so old row 2 is now row 0.
    for (size_t i = 0; i < from.size(); ++i) newRow[from[i]] = int(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.append(index(newRow[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
