#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

class QObject;
class QQmlEngine;

namespace quorvel {

class PushButtonKeys;

namespace platform {
class ReduceMotion;
}

/// The one QML engine of the application: the Quorvel.Desktop module with its types and resources, the
/// Controls' Basic style, the image provider "quorvel", a network access that loads nothing but qrc: and
/// file: addresses, and the keyboard's rule for push buttons (`PushButtonKeys`) in all its windows. Made on
/// the main thread after the application object.
class DesktopEngine {
public:
    DesktopEngine();
    ~DesktopEngine();
    DesktopEngine(const DesktopEngine&) = delete;
    DesktopEngine& operator=(const DesktopEngine&) = delete;

    QQmlEngine& engine() { return *engine_; }

    /// Makes the root object of one of the module's QML files with `properties` set before it completes; the
    /// caller owns it. Throws `std::runtime_error` with the QML errors when the file does not load.
    static QObject* create(QQmlEngine& engine, const QString& file, const QVariantMap& properties);

    /// The address of one of the module's QML files, "qrc:/qt/qml/Quorvel/Desktop/<name>.qml".
    static const char* moduleUrlPrefix() { return "qrc:/qt/qml/Quorvel/Desktop/"; }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<PushButtonKeys> pushButtonKeys_;
};

} // namespace quorvel
