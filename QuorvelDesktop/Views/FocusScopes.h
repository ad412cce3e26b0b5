#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace quorvel {

/// What QML cannot ask of a focus scope: which of its items the keyboard goes to when the scope has it.
class FocusScopes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FocusScopes(QObject* parent = nullptr)
        : QObject(parent) {}

    /// The item inside `scope` that has the focus within it, through the scopes nested in it, whether or not
    /// its window has the keyboard now; null when none does (nothing was given it, or that item is gone).
    Q_INVOKABLE static QQuickItem* holder(QQuickItem* scope);
};

} // namespace quorvel
