#pragma once
// A table model whose rows sort themselves by one column, stable, with the selection and the current
// row following their rows through every sort. Each list model says how two of its rows compare.

#include <QAbstractTableModel>

#include <algorithm>
#include <numeric>
#include <vector>

class SortedRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int SortColumn() const { return mSortColumn; }
    Qt::SortOrder SortOrder() const { return mSortOrder; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    // Puts the rows in the sort order (through Reorder); answers, for each new row, the row it came from.
    virtual std::vector<size_t> SortRows() = 0;

    // Moves rows into the stable order of compare(a, b) (negative, zero or positive for the rows at
    // indexes a and b) in the sort direction; answers, for each new row, the row it came from. With no
    // sort column the rows stay as they are.
    template <class Row, class Compare>
    std::vector<size_t> Reorder(std::vector<Row>& rows, Compare compare) const {
        std::vector<size_t> order(rows.size());
        std::iota(order.begin(), order.end(), size_t(0));
        if (mSortColumn < 0) return order;
        const bool descending = mSortOrder == Qt::DescendingOrder;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int c = compare(a, b);
            return descending ? c > 0 : c < 0;
        });
        std::vector<Row> sorted;
        sorted.reserve(rows.size());
        for (size_t i : order) sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
        return order;
    }

private:
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
};
