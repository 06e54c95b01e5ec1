/*
 * Create reads a view's sort indicator and lowest selected row into a snapshot, and Reapply puts
 * them back on the same view after its contents have changed. The view is held through a QPointer,
 * so Reapply raises an exception if the view was destroyed in between. Sorting comes before
 * selecting, because a sort moves rows.
 */
#include "platform/ListboxSortOrder.h"

#include "core/Exceptions.h"
#include "platform/ListboxExtensions.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace {

// Both view classes declare sortByColumn but their common base does not, hence the two casts;
// another kind of view stays unsorted.
void SortList(QAbstractItemView* list, int column, Qt::SortOrder order) {
    if (auto* tree = qobject_cast<QTreeView*>(list))
        tree->sortByColumn(column, order);
    else if (auto* table = qobject_cast<QTableView*>(list))
        table->sortByColumn(column, order);
}

}  // namespace

int ListboxSortOrder::SortColumnOf(const QAbstractItemView* list) {
    const QHeaderView* header = ListboxExtensions::ColumnHeader(list);
    if (!header || !header->isSortIndicatorShown())
        return -1;
    const int section = header->sortIndicatorSection();
    // With 3 columns, sections 0 to 2 pass and 3 reads as -1.
    return section >= 0 && section < header->count() ? section : -1;
}

ListboxSortOrder::SortDirection ListboxSortOrder::SortDirectionOf(const QAbstractItemView* list) {
    if (SortColumnOf(list) < 0)
        return SortDirection::None;
    return ListboxExtensions::ColumnHeader(list)->sortIndicatorOrder() == Qt::AscendingOrder
               ? SortDirection::Ascending
               : SortDirection::Descending;
}

int ListboxSortOrder::SelectedRowOf(const QAbstractItemView* list) {
    const QItemSelectionModel* selection = list->selectionModel();
    if (!selection)
        return -1;
    int row = -1;
    // The selected indexes come in no promised order, so the minimum is sought. Children of tree
    // rows are skipped, since their row numbers count within their parent.
    for (const QModelIndex& index : selection->selectedIndexes())
        if (index.parent() == list->rootIndex() && (row < 0 || index.row() < row))
            row = index.row();
    return row;
}

ListboxSortOrder ListboxSortOrder::Create(QAbstractItemView* list) {
    if (!list)
        throw NilObjectException(QStringLiteral("The list box is nil"));
    ListboxSortOrder order;
    order.mColumn = SortColumnOf(list);
    order.mSortDirection = order.mColumn < 0 ? SortDirection::None : SortDirectionOf(list);
    order.mListbox = list;
    order.mSelectedIndex = SelectedRowOf(list);
    return order;
}

void ListboxSortOrder::Reapply() {
    QAbstractItemView* list = mListbox.data();
    if (!list)
        throw NilObjectException(QStringLiteral("The list box is gone"));
    if (mColumn >= 0)
        SortList(list, mColumn,
                 mSortDirection == SortDirection::Descending ? Qt::DescendingOrder : Qt::AscendingOrder);

    // When the lowest selected row already matches, the selection stays as it is, including
    // further selected rows.
    if (SelectedRowOf(list) == mSelectedIndex)
        return;
    QItemSelectionModel* selection = list->selectionModel();
    const QAbstractItemModel* model = list->model();
    if (!selection || !model)
        return;
    const int lastRow = model->rowCount(list->rootIndex()) - 1;
    // A saved row 7 in a list of 5 rows gives min(7, 4) = 4. A saved -1 or an empty list gives -1,
    // which clears the selection.
    const int row = std::min(mSelectedIndex, lastRow);
    if (row < 0) {
        selection->clearSelection();
        return;
    }
    selection->setCurrentIndex(model->index(row, 0, list->rootIndex()),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
