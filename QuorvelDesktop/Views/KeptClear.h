#pragma once

#include <QObject>
#include <QQuickItem>
#include <QRect>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QWindow;

namespace quorvel {

/// The parts of the application's windows that its floating windows keep clear of: a sheet waiting for an
/// answer. The views mark such a part while it is open; a floating window opens clear of every marked part,
/// and moves clear of one marked under it later, or moved or grown under it (`changed` follows the part's and
/// its window's geometry), so that both can be seen and answered. Where the screen leaves no place clear of
/// the sheet, the floating window stands at a side and the sheet stands in the `room` of its window that the
/// floating windows leave. Main thread only.
class KeptClear : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    /// Changes whenever a window shows, hides, moves or changes size: bindings that read `room` read it
    /// again.
    Q_PROPERTY(int moves READ moves NOTIFY movesChanged)

public:
    explicit KeptClear(QObject* parent = nullptr);

    /// Marks `item` while `on`, unmarks it otherwise; an item that goes is unmarked with it.
    Q_INVOKABLE void mark(QQuickItem* item, bool on);

    /// Where a sheet that would stand at `natural` (in `item`'s coordinates) stands instead, a floating
    /// window of the application (one that stays above the others) covering it there: the largest part of
    /// `item`'s window that none covers, by `floatingGap`, at least `floor`, in `item`'s coordinates. Null
    /// when none covers `natural`, or when what they leave is smaller than `floor`.
    Q_INVOKABLE QRectF room(QQuickItem* item, QRectF natural, QSizeF floor) const;
    /// The same in screen coordinates: the largest part of `window` clear of each of `floating` by `gap`,
    /// left, right, above or below one of them, at least `floor`; null when none meets `window` or none
    /// leaves `floor`.
    static QRect room(QRect window, const std::vector<QRect>& floating, QSize floor, int gap);

    /// The gap a floating window leaves around what it keeps clear of.
    static constexpr int floatingGap = 8;

    /// The marked parts of the shown windows other than `except`, in screen coordinates.
    static std::vector<QRect> areas(const QWindow* except = nullptr);
    /// The one object that tells `changed` after every mark and unmark, whichever engine's views made it.
    static KeptClear& hub();
    /// A window showed, hid, moved or changed size: every `moves` changes.
    static void windowMoved();

    int moves() const;

signals:
    void changed();
    void movesChanged();

private:
    struct Hub {};
    explicit KeptClear(Hub)
        : QObject(nullptr) {}
};

} // namespace quorvel
