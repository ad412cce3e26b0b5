#include "QuorvelDesktop/Views/KeptClear.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace quorvel {

namespace {

std::vector<QPointer<QQuickItem>>& marked() {
    static std::vector<QPointer<QQuickItem>> items;
    return items;
}

} // namespace

void KeptClear::mark(QQuickItem* item, bool on) {
    if (item == nullptr) {
        return;
    }
    auto& items = marked();
    std::erase_if(items, [item](const QPointer<QQuickItem>& kept) { return kept.isNull() || kept == item; });
    if (on) {
        items.emplace_back(item);
    }
    emit hub().changed();
}

std::vector<QRect> KeptClear::areas(const QWindow* except) {
    std::vector<QRect> found;
    for (const QPointer<QQuickItem>& item : marked()) {
        if (item.isNull() || !item->isVisible()) {
            continue;
        }
        const QQuickWindow* window = item->window();
        if (window == nullptr || window == except || !window->isVisible()) {
            continue;
        }
        const QRect inWindow =
            item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
        found.emplace_back(window->mapToGlobal(inWindow.topLeft()), inWindow.size());
    }
    return found;
}

KeptClear& KeptClear::hub() {
    // Never destroyed: windows may still be told as the application ends.
    static auto* const one = new KeptClear;
    return *one;
}

} // namespace quorvel
