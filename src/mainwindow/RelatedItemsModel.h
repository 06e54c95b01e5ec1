#pragma once
// The rows of one related-item list (certificates, app identifiers or devices): cells of text with
// tags and a tag for the row, the model record it shows. Only the first columns are shown; further
// cells (the identifier behind an app identifier's name) stay with the row. Sorts itself by text.

#include "mainwindow/RelatedListStyle.h"
#include "mainwindow/SortedRowsModel.h"

#include <QStringList>

#include <any>
#include <functional>
#include <vector>

class RelatedItemsModel : public SortedRowsModel {
    Q_OBJECT
public:
    struct Row {
        QStringList cells;
        std::vector<std::any> cellTags;
        std::any tag;
    };
    // The tooltip of a row ("" for none).
    using ToolTipFunction = std::function<QString(const Row&)>;

    RelatedItemsModel(RelatedListStyle::Kind kind, const QString& header, QObject* parent = nullptr);

    RelatedListStyle::Kind Kind() const { return mKind; }

    // Replaces every row, in the current sort order; columns is the number of columns shown.
    void SetRows(std::vector<Row> rows, int columns);
    void Clear();
    void SetHeaders(const QStringList& headers);
    void SetToolTipFunction(ToolTipFunction f) { mToolTip = std::move(f); }

    const Row* RowAt(int row) const;
    const std::any& TagAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<size_t> SortRows() override;

    RelatedListStyle::Kind mKind;
    QStringList mHeaders;
    std::vector<Row> mRows;
    int mColumns = 1;
    ToolTipFunction mToolTip;
};
