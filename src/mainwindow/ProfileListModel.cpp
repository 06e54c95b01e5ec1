#include "mainwindow/ProfileListModel.h"

#include "model/ProvisioningProfile.h"

using namespace ProfileListStyle;

ProfileListModel::ProfileListModel(StateFunction state, QObject* parent)
    : SortedRowsModel(parent), mState(std::move(state)) {}

void ProfileListModel::SetProfiles(const std::vector<ProfilePtr>& profiles, const QStringList& duplicateUUIDs) {
    QSet<QString> duplicates;
    for (const QString& uuid : duplicateUUIDs) duplicates.insert(uuid.toUpper());
    beginResetModel();
    mRows.clear();
    mRows.reserve(profiles.size());
    for (const ProfilePtr& p : profiles) {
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

ProfileListModel::ProfilePtr ProfileListModel::ProfileAt(int row) const {
    return row >= 0 && row < int(mRows.size()) ? mRows[size_t(row)].profile : nullptr;
}

bool ProfileListModel::IsDuplicate(int row) const {
    return row >= 0 && row < int(mRows.size()) && mRows[size_t(row)].duplicate;
}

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
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return column < row.cells.size() ? row.cells[column] : QString();
    case Qt::ToolTipRole:
        return ToolTip(*row.profile, row.duplicate, mState ? mState() : ListState{});
    case SortRole:
        return SortValue(row, column);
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
    if (role == Qt::AccessibleTextRole && section == Status) return QStringLiteral("Status");
    return {};
}

QVariant ProfileListModel::SortValue(const Row& row, int column) const {
    if (column == ExpDate) return row.profile->ExpirationDate().toSecsSinceEpoch();
    if (column == TTL) return row.profile->TimeToLive();
    return column < row.cells.size() ? row.cells[column] : QString();
}

std::vector<size_t> ProfileListModel::SortRows() {
    const int column = SortColumn() < ColumnCount ? SortColumn() : -1;
    std::vector<QVariant> keys(mRows.size());
    if (column >= 0)
        for (size_t i = 0; i < mRows.size(); ++i) keys[i] = SortValue(mRows[i], column);
    const bool numeric = column == ExpDate || column == TTL;
    return Reorder(mRows, [&](size_t a, size_t b) {
        if (column < 0) return 0;
        if (numeric) {
            const qint64 x = keys[a].toLongLong(), y = keys[b].toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        return keys[a].toString().compare(keys[b].toString(), Qt::CaseInsensitive);
    });
}
