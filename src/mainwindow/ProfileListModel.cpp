#include "mainwindow/ProfileListModel.h"

#include "mainwindow/ProfileListStyle.h"
#include "model/ProvisioningProfile.h"

#include <QHash>

#include <algorithm>
#include <numeric>

using namespace ProfileListStyle;

ProfileListModel::ProfileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ProfileListModel::SetProfiles(const std::vector<ProfilePtr>& profiles, const QStringList& duplicateUUIDs,
                                   bool remoteReceived) {
    mRemoteReceived = remoteReceived;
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
        return ToolTip(*row.profile, row.duplicate, mRemoteReceived);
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

void ProfileListModel::SortRows() {
    if (mSortColumn < 0 || mSortColumn >= ColumnCount) return;
    const int column = mSortColumn;
    const bool descending = mSortOrder == Qt::DescendingOrder;
    std::vector<QVariant> keys(mRows.size());
    for (size_t i = 0; i < mRows.size(); ++i) keys[i] = SortValue(mRows[i], column);
    std::vector<size_t> order(mRows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    const bool numeric = column == ExpDate || column == TTL;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c;
        if (numeric) {
            const qint64 x = keys[a].toLongLong(), y = keys[b].toLongLong();
            c = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            c = keys[a].toString().compare(keys[b].toString(), Qt::CaseInsensitive);
        }
        return descending ? c > 0 : c < 0;
    });
    std::vector<Row> sorted;
    sorted.reserve(mRows.size());
    for (size_t i : order) sorted.push_back(std::move(mRows[i]));
    mRows = std::move(sorted);
}

void ProfileListModel::sort(int column, Qt::SortOrder order) {
    mSortColumn = column;
    mSortOrder = order;
    if (mRows.empty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row follow their profiles through the sort.
    const QModelIndexList before = persistentIndexList();
    std::vector<const Apple::ProvisioningProfile*> owners;
    owners.reserve(size_t(before.size()));
    for (const QModelIndex& i : before) owners.push_back(mRows[size_t(i.row())].profile.get());
    SortRows();
    QHash<const Apple::ProvisioningProfile*, int> rowOf;
    for (size_t i = 0; i < mRows.size(); ++i) rowOf.insert(mRows[i].profile.get(), int(i));
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(rowOf.value(owners[size_t(i)], -1), before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
