// Keys kept away from what an item shows while the person may not have seen it yet.
#include "QuorvelDesktop/Views/KeyGate.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace quorvel {

KeyGate::KeyGate(QObject* parent)
    : QObject(parent) {}

KeyGate::~KeyGate() {
    if (watching_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void KeyGate::setItem(QQuickItem* item) {
    if (item == item_.data()) {
        return;
    }
    item_ = item;
    down_.clear();
    held_.clear();
    // Installed after the application's own rules (the push buttons' Return), so it sees the keys first.
    if (item != nullptr && !watching_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
        watching_ = true;
    }
    emit itemChanged();
}

void KeyGate::setHolding(bool holding) {
    if (holding == holding_) {
        return;
    }
    holding_ = holding;
    if (holding) {
        holdKeysDown();
    }
    emit holdingChanged();
}

void KeyGate::holdKeysDown() {
    held_.insert(down_.begin(), down_.end());
}

bool KeyGate::concerns(QObject* watched) const {
    const auto* target = qobject_cast<const QQuickItem*>(watched);
    const QQuickItem* item = item_.data();
    if (target == nullptr || item == nullptr || target->window() != item->window()) {
        return false;
    }
    return target == item || item->isAncestorOf(target) || target->isAncestorOf(item);
}

bool KeyGate::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) ||
        !concerns(watched)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const int code = key->key();
    bool keep = holding_ || held_.contains(code);
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        down_.insert(code);
        if (holding_) {
            held_.insert(code);
        } else if (held_.erase(code) > 0) {
            // Pressed anew once the holding ended: its release went elsewhere, and this press is the
            // person's.
            keep = false;
        }
    } else if (type == QEvent::KeyRelease && !key->isAutoRepeat()) {
        down_.erase(code);
        keep = held_.erase(code) > 0 || holding_;
    }
    if (!keep) {
        return false;
    }
    // Taken: a shortcut's override is accepted so that no shortcut fires, and the key goes nowhere.
    event->accept();
    return true;
}

} // namespace quorvel
