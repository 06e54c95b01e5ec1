#pragma once
// The rows of the preferences sheet's team list: one developer team per row, in the order shown and
// handed to the credentials store. Rows carry the team objects themselves, not copies.

#include "service/APILogin.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

class TeamListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Team = std::shared_ptr<Apple::APILogin>;

    explicit TeamListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display text is what the cell shows, so a screen reader reads what the eye sees; the key
    // itself never appears.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void SetTeams(std::vector<Team> teams);
    void Append(Team team);
    // Rows outside the list are ignored.
    void RemoveAt(int row);
    const std::vector<Team>& Teams() const { return mTeams; }
    // Null outside the list.
    Team TeamAt(int row) const;

    // The cell's text: the nickname and key ID, then the issuer ID and the team ID, one line each.
    static QString RowText(const Apple::APILogin& team);

private:
    std::vector<Team> mTeams;
};
