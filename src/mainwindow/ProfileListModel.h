#pragma once
// The rows of the profile list: one per profile, its cells the profile's list texts taken when the
// list is filled. Sorts itself, by value where a column holds a date or a number of days.

#include "mainwindow/ProfileListStyle.h"
#include "mainwindow/SortedRowsModel.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

namespace Apple {
class ProvisioningProfile;
}

class ProfileListModel : public SortedRowsModel {
    Q_OBJECT
public:
    using ProfilePtr = std::shared_ptr<Apple::ProvisioningProfile>;

    // The value a column sorts by: seconds for "Exp Date", days for "TTL", the state's rank
    // (ProfileListStyle::StatusRank) for the status column, the text otherwise.
    static constexpr int SortRole = Qt::UserRole + 1;

    // state gives the window's state that the rows' tooltips read, as the delegate's colours do.
    explicit ProfileListModel(ProfileListStyle::StateFunction state, QObject* parent = nullptr);

    // Replaces every row, in the current sort order. duplicateUUIDs names the UUIDs that more than one
    // installed file carries.
    void SetProfiles(const std::vector<ProfilePtr>& profiles, const QStringList& duplicateUUIDs);
    void Clear();

    ProfilePtr ProfileAt(int row) const;
    bool IsDuplicate(int row) const;
    // The row that shows the profile object, or -1.
    int RowOf(const Apple::ProvisioningProfile* profile) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        ProfilePtr profile;
        QStringList cells;
        bool duplicate = false;
    };
    std::vector<size_t> SortRows() override;
    // The window's state now (a default one when none was given).
    ProfileListStyle::ListState State() const;
    QVariant SortValue(const Row& row, int column, const ProfileListStyle::ListState& state) const;

    ProfileListStyle::StateFunction mState;
    std::vector<Row> mRows;
};
