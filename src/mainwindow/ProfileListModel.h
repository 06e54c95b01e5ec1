#pragma once
// The rows of the profile list: one per profile, its cells the profile's list texts taken when the
// list is filled. Sorts itself, by value where a column holds a date or a number of days.

#include <QAbstractTableModel>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

namespace Apple {
class ProvisioningProfile;
}

class ProfileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using ProfilePtr = std::shared_ptr<Apple::ProvisioningProfile>;

    // The value a column sorts by: seconds for "Exp Date", days for "TTL", the text otherwise.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit ProfileListModel(QObject* parent = nullptr);

    // Replaces every row, in the current sort order. duplicateUUIDs names the UUIDs that more than one
    // installed file carries; remoteReceived tells whether Apple's answer is merged into them.
    void SetProfiles(const std::vector<ProfilePtr>& profiles, const QStringList& duplicateUUIDs, bool remoteReceived);
    void Clear();

    ProfilePtr ProfileAt(int row) const;
    bool IsDuplicate(int row) const;
    // The row that shows the profile object, or -1.
    int RowOf(const Apple::ProvisioningProfile* profile) const;
    int SortColumn() const { return mSortColumn; }
    Qt::SortOrder SortOrder() const { return mSortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Row {
        ProfilePtr profile;
        QStringList cells;
        bool duplicate = false;
    };
    void SortRows();
    QVariant SortValue(const Row& row, int column) const;

    std::vector<Row> mRows;
    bool mRemoteReceived = false;
    int mSortColumn = -1;
    Qt::SortOrder mSortOrder = Qt::AscendingOrder;
};
