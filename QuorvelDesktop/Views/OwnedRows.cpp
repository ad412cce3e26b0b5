/*
 * Serves a list and one shared object as a model. Each setter swaps its value inside a model reset
 * and signals afterwards, so listeners find the model already consistent.
 */
#include "QuorvelDesktop/Views/OwnedRows.h"

namespace quorvel {

OwnedRows::OwnedRows(QObject* parent)
    : QAbstractListModel(parent) {}

void OwnedRows::setRows(const QVariantList& rows) {
    // Equal rows stop here, which spares the view a rebuild of its delegates.
    if (rows == rows_) {
        return;
    }
    beginResetModel();
    rows_ = rows;
    endResetModel();
    emit rowsChanged();
}

void OwnedRows::setOwner(QObject* owner) {
    if (owner == owner_) {
        return;
    }
    beginResetModel();
    owner_ = owner;
    endResetModel();
    emit ownerChanged();
}

int OwnedRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant OwnedRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    if (role == rowRole) {
        return rows_[index.row()];
    }
    if (role == ownerRole) {
        // An owner destroyed meanwhile reads as null.
        return QVariant::fromValue(owner_.data());
    }
    return {};
}

QHash<int, QByteArray> OwnedRows::roleNames() const {
    return {{rowRole, "modelData"}, {ownerRole, "owner"}};
}

} // namespace quorvel
