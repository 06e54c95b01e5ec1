#pragma once
// Paints the cells of a related-item list: the rows related to the selected profile in the accent
// colour, bold, on an accent tint; expired certificates and devices that are not enabled in grey.

#include "mainwindow/CellDelegate.h"

#include <functional>

namespace Apple {
class ProvisioningProfile;
}

class RelatedItemsDelegate : public CellDelegate {
    Q_OBJECT
public:
    // The profile selected in the profile list, or nullptr.
    using SelectedProfileFunction = std::function<const Apple::ProvisioningProfile*()>;

    explicit RelatedItemsDelegate(SelectedProfileFunction selected, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    SelectedProfileFunction mSelected;
};
