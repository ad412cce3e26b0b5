#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>

namespace quorvel {

/// Named actions that a window's QML hands back to C++: the QML calls `run("name")`, C++ binds each name to
/// a callback. Main thread only.
class QmlActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the C++ side of a window")

public:
    explicit QmlActions(QObject* parent = nullptr)
        : QObject(parent) {}

    void on(const QString& name, std::function<void()> action) { actions_[name] = std::move(action); }
    Q_INVOKABLE void run(const QString& name) const;

private:
    std::map<QString, std::function<void()>> actions_;
};

} // namespace quorvel
