#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// A list for QML views whose rows are maps of the same keys; each key is a role, and the role "modelData"
/// is the whole map (so a delegate reads a row as it reads an entry of a plain list). The role "owner" is
/// the object that made the list (its parent), the same in every row: a delegate that acts on that object
/// declares it as a typed required property instead of reaching outside itself. A row is known by the value
/// of its key role. `setRows` changes only what differs: a row that stays reports `dataChanged` for itself
/// alone (and only when something in it changed), a row that goes is removed, a new one inserted, one that
/// changed place moved; so a view rebuilds no delegate of a row that stays. Main thread only.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The models make their lists")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    /// `key` names the role that tells rows apart; `roles` are the keys of every row (`key` among them).
    RowListModel(QByteArray key, QList<QByteArray> roles, QObject* parent = nullptr);

    /// Makes the list equal to `rows`, with the fewest signals that say so.
    void setRows(const QList<QVariantMap>& rows);
    void setRows(const QVariantList& rows);
    const QList<QVariantMap>& rows() const { return rows_; }

    int count() const { return int(rows_.size()); }
    /// The row at `index` as a map; empty outside the list.
    Q_INVOKABLE QVariantMap get(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The role of the whole row.
    static constexpr int rowRole = Qt::UserRole;
    /// The role of the list's owner; after the row's own roles.
    int ownerRole() const { return rowRole + 1 + int(roles_.size()); }

signals:
    void countChanged();

private:
    QVariant keyOf(const QVariantMap& row) const { return row.value(QString::fromUtf8(key_)); }
    int find(const QVariant& key, int from) const;
    void update(int index, const QVariantMap& row);

    QByteArray key_;
    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

} // namespace quorvel
