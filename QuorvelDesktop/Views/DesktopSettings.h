#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

namespace platform {
class ReduceMotion;
}

/// The desktop's settings the views read: whether motion is reduced. Read when a view binds it, never
/// observed.
class DesktopSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

public:
    explicit DesktopSettings(QObject* parent = nullptr)
        : QObject(parent) {}

    bool reduceMotion() const;

    /// The setting the views read from now on (the system's by default); it must outlive the views.
    static void use(const platform::ReduceMotion* setting);
};

} // namespace quorvel
