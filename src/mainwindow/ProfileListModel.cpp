/*
 * Keeps one row per profile, with its cell texts and duplicate mark taken when the list is filled,
 * and serves them to the view by role. Issues, tooltips and status values are instead worked out
 * from the profile and the window's state at each request. SetProfiles builds and sorts the rows
 * inside one model reset, so the view never sees them half filled or unsorted. Sorting uses
 * numbers for dates, days and status, and text for the other columns.
 */
#include "mainwindow/ProfileListModel.h"

#include "model/ProvisioningProfile.h"

using namespace ProfileListStyle;

ProfileListModel::ProfileListModel(StateFunction state, QObject* parent)
    : SortedRowsModel(parent), mState(std::move(state)) {}

// Both sides of the UUID lookup are put in upper case, so "ab-1" in duplicateUUIDs marks a profile
// whose UUID is "AB-1".
void ProfileListModel::SetProfiles(const std::vector<ProfilePtr>& profiles, const QStringList& duplicateUUIDs) {
    QSet<QString> duplicates;
    for (const QString& uuid : duplicateUUIDs) duplicates.insert(uuid.toUpper());
    beginResetModel();
    mRows.clear();
    mRows.reserve(profiles.size());
    for (const ProfilePtr& p : profiles) {
        // Null entries are dropped here, which lets the rest of the class dereference a row's
        // profile without a check. Row numbers can therefore differ from positions in the vector
        // passed in.
        if (!p) continue;
        mRows.push_back({p, p->ListboxData(), duplicates.contains(p->UUID().toUpper())});
    }
    SortRows();
    endResetModel();
}

void ProfileListModel::Clear() {
    beginResetModel();
    mRows.clear();
    endResetModel();
}

// A row out of range, such as the -1 of an invalid index, gives nullptr rather than an error.
ProfileListModel::ProfilePtr ProfileListModel::ProfileAt(int row) const {
    return row >= 0 && row < int(mRows.size()) ? mRows[size_t(row)].profile : nullptr;
}

bool ProfileListModel::IsDuplicate(int row) const {
    return row >= 0 && row < int(mRows.size()) && mRows[size_t(row)].duplicate;
}

// Compares addresses, not UUIDs, so duplicates are told apart. A new object for the same profile
// is not found, and nullptr gives -1 because no row holds one.
int ProfileListModel::RowOf(const Apple::ProvisioningProfile* profile) const {
    for (size_t i = 0; i < mRows.size(); ++i)
        if (mRows[i].profile.get() == profile) return int(i);
    return -1;
}

int ProfileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mRows.size());
}

int ProfileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProfileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(mRows.size())) return {};
    const Row& row = mRows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::AccessibleTextRole:
        // The status column shows an icon only; a screen reader hears what it stands for.
        if (column == Status) return StatusText(*row.profile, row.duplicate, State());
        [[fallthrough]];
    case Qt::DisplayRole:
        // A profile may supply fewer texts than there are columns; the cells beyond them read as
        // empty.
        return column < row.cells.size() ? row.cells[column] : QString();
    case Qt::ToolTipRole:
        return ToolTip(*row.profile, row.duplicate, State());
    case SortRole:
        return SortValue(row, column, State());
    default:
        return {};
    }
}

QVariant ProfileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const QStringList headers{QStringLiteral("Name"), QStringLiteral("AppID"), QStringLiteral("Exp Date"),
                                     QStringLiteral("OS"),   QStringLiteral("Team"),  QStringLiteral("TTL"),
                                     QStringLiteral("Type"), QStringLiteral("Xcode"), QStringLiteral(" ")};
    if (orientation != Qt::Horizontal || section < 0 || section >= headers.size()) return {};
    if (role == Qt::DisplayRole) return headers[section];
    // The status header shows a blank, so assistive tools are given a word for it.
    if (role == Qt::AccessibleTextRole && section == Status) return QStringLiteral("Status");
    return {};
}

ListState ProfileListModel::State() const {
    return mState ? mState() : ListState{};
}

QVariant ProfileListModel::SortValue(const Row& row, int column, const ListState& state) const {
    if (column == ExpDate) return row.profile->ExpirationDate().toSecsSinceEpoch();
    if (column == TTL) return row.profile->TimeToLive();
    if (column == Status) return StatusRank(*row.profile, row.duplicate, state);
    return column < row.cells.size() ? row.cells[column] : QString();
}

std::vector<size_t> ProfileListModel::SortRows() {
    // A sort column past the last one becomes -1, for which the comparison below calls all rows
    // equal.
    const int column = SortColumn() < ColumnCount ? SortColumn() : -1;
    if (column == ExpDate || column == TTL || column == Status) {
        // Read once per row: a sort compares each row many times.
        const ListState state = State();
        // The comparison receives row indexes, so keys[i] has to belong to mRows[i] as it stands
        // before the reordering. Reading the state once also ranks all rows against the same
        // clock.
        std::vector<qint64> keys(mRows.size());
        for (size_t i = 0; i < mRows.size(); ++i) keys[i] = SortValue(mRows[i], column, state).toLongLong();
        return Reorder(mRows, [&](size_t a, size_t b) { return keys[a] < keys[b] ? -1 : (keys[a] > keys[b] ? 1 : 0); });
    }
    const auto text = [&](size_t i) -> const QString& {
        // The lambda returns a reference, so the empty text needs storage that outlives the call;
        // a temporary would dangle.
        static const QString none;
        const QStringList& cells = mRows[i].cells;
        return column >= 0 && column < cells.size() ? cells[column] : none;
    };
    return Reorder(mRows, [&](size_t a, size_t b) {
        return column < 0 ? 0 : text(a).compare(text(b), Qt::CaseInsensitive);
    });
}
