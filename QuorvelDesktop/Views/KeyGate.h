#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <set>

namespace quorvel {

/// Keeps the keys away from what an item shows while the person may not have seen it yet: while `holding`,
/// every key meant for the item, for what is inside it or for a scope around it goes nowhere (shortcuts
/// included); a key that was down when the holding began, or was pressed during it, goes nowhere until it is
/// released, its repeats included, even once the holding has ended. Keys meant for anything else in the
/// window pass. Watches the application's events while it has an item; main thread only.
class KeyGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool holding READ holding WRITE setHolding NOTIFY holdingChanged)

public:
    explicit KeyGate(QObject* parent = nullptr);
    ~KeyGate() override;

    QQuickItem* item() const { return item_.data(); }
    void setItem(QQuickItem* item);
    bool holding() const { return holding_; }
    void setHolding(bool holding);
    /// Something new shows: the keys down now were pressed for what showed before, and go nowhere until
    /// they are released, their repeats included.
    Q_INVOKABLE void holdKeysDown();

signals:
    void itemChanged();
    void holdingChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Whether a key event sent to `watched` is meant for the item: the item, an item inside it, or a scope
    /// around it in its window.
    bool concerns(QObject* watched) const;

    QPointer<QQuickItem> item_;
    bool holding_ = false;
    bool watching_ = false;
    /// The keys pressed and not released yet, as far as the item saw them.
    std::set<int> down_;
    /// The keys that go nowhere until they are released.
    std::set<int> held_;
};

} // namespace quorvel
