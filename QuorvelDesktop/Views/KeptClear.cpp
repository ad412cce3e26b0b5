// The parts of the application's windows that its floating windows keep clear of.
#include "QuorvelDesktop/Views/KeptClear.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace quorvel {

namespace {

/// A marked part and what tells when it moves or changes size.
struct Marked {
    QPointer<QQuickItem> item;
    std::vector<QMetaObject::Connection> watches;
};

std::vector<Marked>& marked() {
    static std::vector<Marked> items;
    return items;
}

/// Tells `changed` whenever the part, anything it sits in, or its window moves or changes size: a sheet
/// laid out again after it opened, or carried by its window, is told where it is now.
std::vector<QMetaObject::Connection> watch(QQuickItem* item) {
    std::vector<QMetaObject::Connection> watches;
    const auto tell = [] { emit KeptClear::hub().changed(); };
    for (QQuickItem* at = item; at != nullptr; at = at->parentItem()) {
        for (const auto signal : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                                  &QQuickItem::heightChanged}) {
            watches.push_back(QObject::connect(at, signal, &KeptClear::hub(), tell));
        }
    }
    if (QQuickWindow* window = item->window()) {
        for (const auto signal :
             {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
            watches.push_back(QObject::connect(window, signal, &KeptClear::hub(), tell));
        }
    }
    return watches;
}

} // namespace

void KeptClear::mark(QQuickItem* item, bool on) {
    if (item == nullptr) {
        return;
    }
    auto& items = marked();
    std::erase_if(items, [item](const Marked& kept) {
        if (!kept.item.isNull() && kept.item != item) {
            return false;
        }
        for (const QMetaObject::Connection& watch : kept.watches) {
            QObject::disconnect(watch);
        }
        return true;
    });
    if (on) {
        items.push_back(Marked{item, watch(item)});
    }
    emit hub().changed();
}

std::vector<QRect> KeptClear::areas(const QWindow* except) {
    std::vector<QRect> found;
    for (const Marked& kept : marked()) {
        const QPointer<QQuickItem>& item = kept.item;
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
