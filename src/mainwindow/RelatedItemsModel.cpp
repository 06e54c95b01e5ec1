/*
 * Stores the rows of a related-item list and serves their texts, tooltips and headers to the view.
 * SetRows replaces and sorts the rows inside one reset, and each row moves as a unit, so its tags
 * stay with its cells. The number of columns shown is kept apart from the number of cells and of
 * headers, and whichever is missing reads as empty text.
 */
#include "mainwindow/RelatedItemsModel.h"

#include <algorithm>

RelatedItemsModel::RelatedItemsModel(RelatedListStyle::Kind kind, const QString& header, QObject* parent)
    : SortedRowsModel(parent), mKind(kind), mHeaders{header} {}

void RelatedItemsModel::SetRows(std::vector<Row> rows, int columns) {
    // Has to be worked out before mColumns is overwritten. The count is at least 1, so going from
    // 1 to 0 is no change.
    const bool columnsChange = std::max(1, columns) != mColumns;
    beginResetModel();
    mRows = std::move(rows);
    mColumns = std::max(1, columns);
    SortRows();
    endResetModel();
    if (columnsChange) emit headerDataChanged(Qt::Horizontal, 0, mColumns - 1);
}

void RelatedItemsModel::Clear() {
    beginResetModel();
    mRows.clear();
    endResetModel();
}

// Replaces headers from the left and keeps those beyond the new list: "A", "B" given "C" becomes
// "C", "B".
void RelatedItemsModel::SetHeaders(const QStringList& headers) {
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i < mHeaders.size())
            mHeaders[i] = headers[i];
        else
            mHeaders.append(headers[i]);
    }
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, int(mHeaders.size()) - 1));
}

// The pointer leads into mRows, so it must not be kept across SetRows, Clear or a sort.
const RelatedItemsModel::Row* RelatedItemsModel::RowAt(int row) const {
    return row >= 0 && row < int(mRows.size()) ? &mRows[size_t(row)] : nullptr;
}

const std::any& RelatedItemsModel::TagAt(int row) const {
    // Gives the returned reference something lasting to refer to when the row does not exist.
    static const std::any none;
    const Row* r = RowAt(row);
    return r ? r->tag : none;
}

int RelatedItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mRows.size());
}

int RelatedItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : mColumns;
}

QVariant RelatedItemsModel::data(const QModelIndex& index, int role) const {
    const Row* row = index.isValid() ? RowAt(index.row()) : nullptr;
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return index.column() < row->cells.size() ? row->cells[index.column()] : QString();
    case Qt::ToolTipRole:
        return mToolTip ? mToolTip(*row) : QString();
    default:
        return {};
    }
}

QVariant RelatedItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0) return {};
    return section < mHeaders.size() ? mHeaders[section] : QString();
}

std::vector<size_t> RelatedItemsModel::SortRows() {
    const int column = SortColumn();
    // Works on the stored cells, not the shown columns; a row too short for the sort column
    // compares as empty text.
    const auto text = [&](size_t i) {
        const Row& r = mRows[i];
        return column < r.cells.size() ? r.cells[column] : QString();
    };
    return Reorder(mRows, [&](size_t a, size_t b) { return text(a).compare(text(b), Qt::CaseInsensitive); });
}
