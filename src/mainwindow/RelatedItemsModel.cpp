#include "mainwindow/RelatedItemsModel.h"

#include <algorithm>
#include <numeric>

RelatedItemsModel::RelatedItemsModel(RelatedListStyle::Kind kind, const QString& header, QObject* parent)
    : QAbstractTableModel(parent), mKind(kind), mHeaders{header} {}

void RelatedItemsModel::SetRows(std::vector<Row> rows, int columns) {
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

void RelatedItemsModel::SetHeaders(const QStringList& headers) {
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (i < mHeaders.size())
            mHeaders[i] = headers[i];
        else
            mHeaders.append(headers[i]);
    }
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, int(mHeaders.size()) - 1));
}

const RelatedItemsModel::Row* RelatedItemsModel::RowAt(int row) const {
    return row >= 0 && row < int(mRows.size()) ? &mRows[size_t(row)] : nullptr;
}

const std::any& RelatedItemsModel::TagAt(int row) const {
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
    std::vector<size_t> order(mRows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (mSortColumn < 0) return order;
    const int column = mSortColumn;
    const bool descending = mSortOrder == Qt::DescendingOrder;
    const auto text = [&](size_t i) {
        const Row& r = mRows[i];
        return column < r.cells.size() ? r.cells[column] : QString();
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = text(a).compare(text(b), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
    std::vector<Row> sorted;
    sorted.reserve(mRows.size());
    for (size_t i : order) sorted.push_back(std::move(mRows[i]));
    mRows = std::move(sorted);
    return order;
}

void RelatedItemsModel::sort(int column, Qt::SortOrder order) {
    mSortColumn = column;
    mSortOrder = order;
    if (mRows.empty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<size_t> from = SortRows();
    // The selection follows its rows through the sort.
    std::vector<int> newRow(from.size());
    for (size_t i = 0; i < from.size(); ++i) newRow[from[i]] = int(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.append(index(newRow[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
