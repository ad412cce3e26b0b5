#pragma once

#include "Platform/Desktop/DesktopWindow.h"
#include "QuorvelDesktop/Views/KeptClear.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVariantMap>

#include <vector>

class QQmlEngine;
class QQuickWindow;

namespace quorvel {

/// A top-level window made from one of the module's QML files (its root is a Window). The window is made
/// hidden; closing it (its close button, a button in it, `close()`) hides it and tells the closed handler.
/// It first opens clear of the status window and of the open sheets of other windows (`KeptClear`); one
/// that stays above the others also moves clear of a sheet that opens under it. One that grows once shown
/// moves back within the screen.
class QuickWindow final : public platform::DesktopWindow {
public:
    /// `file` is the QML file's name in the module ("PlaceholderWindow.qml"); `properties` are set on the
    /// root before it is completed. Throws `std::runtime_error` with the QML errors when the file does not
    /// load.
    QuickWindow(QQmlEngine& engine, const QString& file, const QVariantMap& properties);
    ~QuickWindow() override;
    QuickWindow(const QuickWindow&) = delete;
    QuickWindow& operator=(const QuickWindow&) = delete;

    std::string title() const override;
    void show() override;
    void close() override;
    bool isVisible() const override;
    void setClosedHandler(std::function<void()> closed) override;

    /// Null once Qt destroyed the window.
    QQuickWindow* window() const;

    /// Where a window of `size` first opens: cut to the screen's free area less the window's frame, never
    /// below `minimum` unless the free area is smaller still (`fittingMinimum`), and centred in it.
    /// It leaves each of `inSight` (frame geometries) clear by `inSightGap`: moved below one it would cover,
    /// as short as the room there asks down to `minimum`, else to its left, above it or to its right, the
    /// first such place clear of them all; where there is none, it stands in the corner of the free area that
    /// covers the least of them (the top left first), as narrow as leaves `roomBeside` beside it, down to
    /// `minimum`: a sheet it covers stands there instead (`KeptClear::room`).
    static QRect firstPlace(QSize size, QSize minimum, QRect available, QMargins frame,
                            const std::vector<QRect>& inSight = {}, int roomBeside = 0);
    /// `minimum`, cut to the screen's free area less the window's frame: a window never asks for more than
    /// the screen has room for, and what it cannot show then scrolls.
    static QSize fittingMinimum(QSize minimum, QRect available, QMargins frame);

    /// The dynamic property that marks a window every `QuickWindow` opens clear of (the status window).
    static constexpr const char* keptInSightProperty = "quorvelKeptInSight";
    /// A root window that declares this property (a `size`) is told, at each `show`, the room the screen
    /// leaves it: the free area less its frame, which a window that sizes itself to its content keeps to.
    static constexpr const char* fitsInProperty = "fitsIn";
    static constexpr int inSightGap = KeptClear::floatingGap;
    /// What a window that stays above the others leaves beside itself, across, for a sheet it covers where
    /// no place is clear of it.
    static constexpr int roomForSheet = 340;

private:
    /// The frames and sheets this window keeps clear of, in screen coordinates.
    std::vector<QRect> keptInSight() const;
    void moveClear();
    /// Moves the window back within the screen's free area where it stands out of it.
    void keepOnScreen();

    QPointer<QQuickWindow> window_;
    std::shared_ptr<std::function<void()>> closed_;
    bool shownBefore_ = false;
};

} // namespace quorvel
