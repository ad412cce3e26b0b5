// The parts of the application's windows that its floating windows keep clear of.
#include "QuorvelDesktop/Views/KeptClear.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace quorvel {

namespace {

/// A marked part and what tells when it moves or changes size.
struct Marked {
    // Turns null when the item is destroyed; the entry itself stays until the next call of `mark`
    // sweeps it out.
    QPointer<QQuickItem> item;
    // Kept so that `mark` can disconnect them: the hub and the window may outlive the mark, and
    // would go on telling `changed` for it.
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
    // An item's position is relative to its parent, so a moving ancestor shifts it on screen
    // without changing its own x or y.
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

// One count for the whole process, so every engine's instance reports the same number.
int& movesSoFar() {
    static int moves = 0;
    return moves;
}

} // namespace

KeptClear::KeptClear(QObject* parent)
    : QObject(parent) {
    // `windowMoved` emits on the hub alone; this relay passes it to the bindings of this
    // instance's engine. The hub is built by the other constructor, because calling `hub()` while
    // it is being made would re-enter its static initialisation.
    connect(&hub(), &KeptClear::movesChanged, this, &KeptClear::movesChanged);
}

int KeptClear::moves() const {
    return movesSoFar();
}

void KeptClear::windowMoved() {
    // Counted before the signal, so a binding that reads `moves` in answer sees the new number.
    ++movesSoFar();
    emit hub().movesChanged();
}

QRect KeptClear::room(QRect window, const std::vector<QRect>& floating, QSize floor, int gap) {
    std::vector<QRect> clears;
    for (const QRect& over : floating) {
        // The gap is added once here, so plain intersection tests are enough from now on.
        const QRect clear = over.marginsAdded(QMargins(gap, gap, gap, gap));
        if (clear.intersects(window)) {
            clears.push_back(clear);
        }
    }
    if (clears.empty()) {
        return {};
    }
    // Beside each: the window's part left of it, right of it, above it and below it.
    std::vector<QRect> sides;
    for (const QRect& clear : clears) {
        // QRect's right and bottom are its last pixels inside, hence the −1 and +1. In a window
        // spanning x 0 to 799, a floating window at x 300, 200 wide, with a gap of 8 takes 292 to
        // 507, leaving 0 to 291 on the left and 508 to 799 on the right.
        sides.push_back(QRect(window.topLeft(), QPoint(clear.left() - 1, window.bottom())));
        sides.push_back(QRect(QPoint(clear.right() + 1, window.top()), window.bottomRight()));
        sides.push_back(QRect(window.topLeft(), QPoint(window.right(), clear.top() - 1)));
        sides.push_back(QRect(QPoint(window.left(), clear.bottom() + 1), window.bottomRight()));
    }
    QRect best;
    for (const QRect& side : sides) {
        const QRect part = side.intersected(window);
        // A side clear of one floating window may still meet another; it is then dropped whole,
        // not cut smaller.
        const bool clearOfAll = std::none_of(clears.begin(), clears.end(),
                                             [&part](const QRect& clear) { return part.intersects(clear); });
        // Equal areas keep the side tried first, and the products are widened so that they cannot
        // overflow an int.
        if (clearOfAll && part.width() >= floor.width() && part.height() >= floor.height() &&
            static_cast<long long>(part.width()) * part.height() >
                static_cast<long long>(best.width()) * best.height()) {
            best = part;
        }
    }
    return best;
}

QRectF KeptClear::room(QQuickItem* item, QRectF natural, QSizeF floor) const {
    QQuickWindow* window = item != nullptr ? item->window() : nullptr;
    if (window == nullptr || !window->isVisible()) {
        return {};
    }
    // Rounded outwards to whole pixels, so a fractional edge still counts as covered.
    const QRect naturalInWindow = item->mapRectToScene(natural).toAlignedRect();
    const QRect naturalInScreen(window->mapToGlobal(naturalInWindow.topLeft()), naturalInWindow.size());
    std::vector<QRect> floating;
    bool covered = false;
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window && other->isVisible() && other->flags().testFlag(Qt::WindowStaysOnTopHint)) {
            // Every floating window is collected, even one away from `natural`, since the sheet
            // must not be moved under it. The frame is included because the title bar covers too.
            floating.push_back(other->frameGeometry());
            covered =
                covered || floating.back()
                               .marginsAdded(QMargins(floatingGap, floatingGap, floatingGap, floatingGap))
                               .intersects(naturalInScreen);
        }
    }
    // A null result leaves the sheet at its natural place.
    if (!covered) {
        return {};
    }
    const QRect inScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect found = room(inScreen, floating, floor.toSize(), floatingGap);
    if (found.isNull()) {
        return {};
    }
    return item->mapRectFromScene(QRectF(window->mapFromGlobal(found.topLeft()), found.size()));
}

void KeptClear::mark(QQuickItem* item, bool on) {
    if (item == nullptr) {
        return;
    }
    auto& items = marked();
    // Drops the item's earlier entry even when marking, so marking twice leaves one entry, with
    // watches made from its present parents and window. Entries whose item is gone are swept out
    // on the way.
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
    // Told once the list is settled, so a listener that calls `areas` gets the new set.
    emit hub().changed();
}

std::vector<QRect> KeptClear::areas(const QWindow* except) {
    std::vector<QRect> found;
    for (const Marked& kept : marked()) {
        const QPointer<QQuickItem>& item = kept.item;
        // A mark on a hidden item or in a hidden window is passed over but kept, and counts again
        // when shown.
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
    static auto* const one = new KeptClear(Hub{});
    return *one;
}

} // namespace quorvel
