#include "QuorvelDesktop/Views/RowListModel.h"

#include <QSet>

namespace quorvel {

RowListModel::RowListModel(QByteArray key, QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent)
    , key_(std::move(key))
    , roles_(std::move(roles)) {
    if (!roles_.contains(key_)) {
        roles_.prepend(key_);
    }
}

void RowListModel::setRows(const QVariantList& rows) {
    QList<QVariantMap> maps;
    maps.reserve(rows.size());
    for (const QVariant& row : rows) {
        maps << row.toMap();
    }
    setRows(maps);
}

void RowListModel::setRows(const QList<QVariantMap>& rows) {
    const int before = count();
    QSet<QString> kept;
    for (const QVariantMap& row : rows) {
        kept.insert(keyOf(row).toString());
    }
    // Rows that go, from the end so the indices before stay true.
    for (int i = count() - 1; i >= 0; --i) {
        if (!kept.contains(keyOf(rows_[i]).toString())) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    // Walk the new order: each place holds its row already, takes it from further down, or gets a new one.
    for (int i = 0; i < rows.size(); ++i) {
        const QVariant key = keyOf(rows[i]);
        if (i < count() && keyOf(rows_[i]) == key) {
            update(i, rows[i]);
            continue;
        }
        if (const int at = find(key, i + 1); at >= 0) {
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
            update(i, rows[i]);
            continue;
        }
        beginInsertRows({}, i, i);
        rows_.insert(i, rows[i]);
        endInsertRows();
    }
    // Rows of a repeated key, left over past the end.
    if (count() > rows.size()) {
        beginRemoveRows({}, int(rows.size()), count() - 1);
        rows_.resize(rows.size());
        endRemoveRows();
    }
    if (count() != before) {
        emit countChanged();
    }
}

void RowListModel::update(int index, const QVariantMap& row) {
    const QVariantMap& old = rows_[index];
    if (old == row) {
        return;
    }
    QList<int> changed;
    for (int role = 0; role < roles_.size(); ++role) {
        const QString name = QString::fromUtf8(roles_[role]);
        if (old.value(name) != row.value(name)) {
            changed << rowRole + 1 + role;
        }
    }
    changed << rowRole;
    rows_[index] = row;
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at, changed);
}

int RowListModel::find(const QVariant& key, int from) const {
    for (int i = from; i < count(); ++i) {
        if (keyOf(rows_[i]) == key) {
            return i;
        }
    }
    return -1;
}

QVariantMap RowListModel::get(int index) const {
    return index >= 0 && index < count() ? rows_[index] : QVariantMap();
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const QVariantMap& row = rows_[index.row()];
    if (role == rowRole) {
        return row;
    }
    if (role == ownerRole()) {
        return QVariant::fromValue(parent());
    }
    const int at = role - rowRole - 1;
    return at >= 0 && at < roles_.size() ? row.value(QString::fromUtf8(roles_[at])) : QVariant();
}

QHash<int, QByteArray> RowListModel::roleNames() const {
    QHash<int, QByteArray> names{{rowRole, "modelData"}, {ownerRole(), "owner"}};
    for (int role = 0; role < roles_.size(); ++role) {
        names.insert(rowRole + 1 + role, roles_[role]);
    }
    return names;
}

} // namespace quorvel
