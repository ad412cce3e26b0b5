// The keyboard's rule for push buttons in every window of the engine.
#include "QuorvelDesktop/Views/PushButtonKeys.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace quorvel {

namespace {

/// Whether the button says it is ticked or chosen rather than pressed: a tile whose view gives it the role
/// of a check box or a radio button (its `Accessible.role`), or a tab.
bool chooses(const QQuickItem& button) {
    for (const QObject* child : button.children()) {
        if (QByteArray(child->metaObject()->className()).startsWith("QQuickAccessibleAttached")) {
            const int role = child->property("role").toInt();
            return role == QAccessible::CheckBox || role == QAccessible::RadioButton ||
                   role == QAccessible::PageTab;
        }
    }
    return false;
}

/// Whether `watched` is the push button that has the keyboard in its window.
bool focusedPushButton(QObject* watched) {
    auto* item = qobject_cast<QQuickItem*>(watched);
    if (item == nullptr || item->window() == nullptr || item->window()->activeFocusItem() != item) {
        return false;
    }
    return item->inherits("QQuickAbstractButton") && item->isEnabled() && item->isVisible() &&
           !item->property("checkable").toBool() && !item->property("passesReturn").toBool() &&
           !chooses(*item);
}

} // namespace

bool PushButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !focusedPushButton(watched)) {
        return false;
    }
    // The button is pressed as Space presses it: a press and a release of Space, which the button answers
    // with its pressed, released and clicked signals. A held key's repeats are taken too, so that they do not
    // fall through to the screen's own Return.
    if (!key->isAutoRepeat()) {
        QKeyEvent spacePress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(watched, &spacePress);
        QKeyEvent spaceRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(watched, &spaceRelease);
    }
    key->accept();
    return true;
}

} // namespace quorvel
