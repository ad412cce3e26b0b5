#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// Plain rows for a view whose delegates act on one object, made in QML: the role "modelData" is a row as
/// given, and the role "owner" is `owner`, the same in every row, so a delegate declares both as typed
/// required properties instead of reaching outside itself. New rows or a new owner rebuild the view's
/// delegates, as a plain list would. Main thread only.
class OwnedRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(QObject* owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    explicit OwnedRows(QObject* parent = nullptr);

    const QVariantList& rows() const { return rows_; }
    void setRows(const QVariantList& rows);
    QObject* owner() const { return owner_.data(); }
    void setOwner(QObject* owner);
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static constexpr int rowRole = Qt::UserRole;
    static constexpr int ownerRole = Qt::UserRole + 1;

signals:
    void rowsChanged();
    void ownerChanged();

private:
    QVariantList rows_;
    QPointer<QObject> owner_;
};

} // namespace quorvel
