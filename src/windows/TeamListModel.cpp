/*
 * Keeps the teams in a vector and shows them to views as a flat list. Changes go between the
 * matching begin and end calls, so that attached views stay in step with the vector.
 */
#include "windows/TeamListModel.h"

TeamListModel::TeamListModel(QObject* parent) : QAbstractListModel(parent) {}

int TeamListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(mTeams.size());
}

QVariant TeamListModel::data(const QModelIndex& index, int role) const {
    // An invalid index has row -1, for which TeamAt gives null.
    const Team team = TeamAt(index.row());
    if (!team || index.column() != 0) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return RowText(*team);
    return {};
}

void TeamListModel::SetTeams(std::vector<Team> teams) {
    beginResetModel();
    mTeams = std::move(teams);
    endResetModel();
}

void TeamListModel::Append(Team team) {
    const int row = int(mTeams.size());
    beginInsertRows(QModelIndex(), row, row);
    mTeams.push_back(std::move(team));
    endInsertRows();
}

void TeamListModel::RemoveAt(int row) {
    // Checked before beginRemoveRows, which must be followed by a real removal.
    if (row < 0 || row >= int(mTeams.size())) return;
    beginRemoveRows(QModelIndex(), row, row);
    mTeams.erase(mTeams.begin() + row);
    endRemoveRows();
}

TeamListModel::Team TeamListModel::TeamAt(int row) const {
    if (row < 0 || row >= int(mTeams.size())) return nullptr;
    return mTeams[size_t(row)];
}

QString TeamListModel::RowText(const Apple::APILogin& team) {
    // One arg call fills all places at once, so a nickname containing "%2" stays as typed.
    return QStringLiteral("%1 %2\nIssuerID: %3\nTeamID: %4")
        .arg(team.Nickname(), team.KeyID(), team.IssuerID(), team.TeamID());
}
