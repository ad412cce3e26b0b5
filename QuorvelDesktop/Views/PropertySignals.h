#pragma once

#include <QList>
#include <QVariant>

class QObject;

namespace quorvel {

/// Tells the views which of an object's properties changed: `update`, called after every change of the
/// object's state, reads each property that has a NOTIFY signal and emits the signal of each one whose value
/// differs from the last read, each signal once, in the order the properties are declared (so a property
/// declared last is told last). CONSTANT properties and properties without a signal are never read.
class PropertySignals {
public:
    /// `object` must outlive this.
    explicit PropertySignals(QObject& object);

    /// Reads the values the first `update` compares with. Without it, the first `update` tells every signal.
    void start();
    void update();

private:
    QObject& object_;
    bool started_ = false;
    QList<int> properties_;
    QList<QVariant> values_;
};

} // namespace quorvel
