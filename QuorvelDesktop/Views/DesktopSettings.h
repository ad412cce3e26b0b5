#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

namespace platform {
class ReduceMotion;
}

/// The desktop's settings the views read: whether motion is reduced, and the platform's keys for closing a
/// window. Read when a view binds them, never observed.
class DesktopSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    Q_PROPERTY(QVariantList closeKeys READ closeKeys CONSTANT)

public:
    explicit DesktopSettings(QObject* parent = nullptr)
        : QObject(parent) {}

    bool reduceMotion() const;
    /// The key sequences that close a window here, as a Shortcut's `sequences` takes them.
    QVariantList closeKeys() const;

    /// The setting the views read from now on (the system's by default); it must outlive the views.
    static void use(const platform::ReduceMotion* setting);
};

} // namespace quorvel
