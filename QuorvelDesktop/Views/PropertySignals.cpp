/*
 * Keeps the indexes of the watched properties and their last values in two parallel lists, which
 * `start` fills and `update` compares and refreshes.
 */
#include "QuorvelDesktop/Views/PropertySignals.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>

namespace quorvel {

PropertySignals::PropertySignals(QObject& object)
    : object_(object) {}

void PropertySignals::start() {
    started_ = true;
    const QMetaObject* meta = object_.metaObject();
    properties_.clear();
    values_.clear();
    // Starts past QObject's own properties, so `objectName` is not watched.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isConstant() || !property.hasNotifySignal()) {
            continue;
        }
        properties_ << i;
        values_ << property.read(&object_);
    }
}

void PropertySignals::update() {
    const bool first = !started_;
    if (first) {
        start();
    }
    const QMetaObject* meta = object_.metaObject();
    QList<int> told;
    QList<QMetaMethod> signalsToEmit;
    for (qsizetype i = 0; i < properties_.size(); ++i) {
        const QMetaProperty property = meta->property(properties_[i]);
        // On a first update without `start`, the values were read just above, so they are reused
        // and all count as changed.
        QVariant value = first ? values_[i] : property.read(&object_);
        if (!first && value == values_[i]) {
            continue;
        }
        values_[i] = std::move(value);
        // Properties may share one signal, which is queued only once.
        if (!told.contains(property.notifySignalIndex())) {
            told << property.notifySignalIndex();
            signalsToEmit << property.notifySignal();
        }
    }
    // Emitted after all values are stored: slots run directly, and one that calls `update` again
    // compares with the new values.
    for (const QMetaMethod& signal : signalsToEmit) {
        signal.invoke(&object_, Qt::DirectConnection);
    }
}

} // namespace quorvel
