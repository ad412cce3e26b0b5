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
/// its window's geometry), so that both can be seen and answered. Main thread only.
class KeptClear : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KeptClear(QObject* parent = nullptr)
        : QObject(parent) {}

    /// Marks `item` while `on`, unmarks it otherwise; an item that goes is unmarked with it.
    Q_INVOKABLE void mark(QQuickItem* item, bool on);

    /// The marked parts of the shown windows other than `except`, in screen coordinates.
    static std::vector<QRect> areas(const QWindow* except = nullptr);
    /// The one object that tells `changed` after every mark and unmark, whichever engine's views made it.
    static KeptClear& hub();

signals:
    void changed();
};

} // namespace quorvel
