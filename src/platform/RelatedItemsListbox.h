#pragma once
// The list class of the main window's related-item lists: a tree view that can tint the background
// of a cell whose row is related to the selected profile.

#include <QTreeView>

#include <vector>

class QPainter;

class RelatedItemsListbox : public QTreeView {
    Q_OBJECT

public:
    explicit RelatedItemsListbox(QWidget* parent = nullptr);

    // Fills the whole cell with the accent colour at an opacity of 55 of 255. Raises
    // NilObjectException for a nil painter.
    void FillWithBackgroundColor(QPainter* g, const QRect& cell) const;

    static constexpr int kTintOpacity = 55;

    // The width each column's widest text asks for, as the list's last fill measured them.
    const std::vector<int>& ContentWidths() const { return mContentWidths; }
    void SetContentWidths(std::vector<int> widths) { mContentWidths = std::move(widths); }

private:
    std::vector<int> mContentWidths;
};
