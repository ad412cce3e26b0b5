#include "QuorvelDesktop/Platform/QuickWindow.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/KeptClear.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace quorvel {

QuickWindow::QuickWindow(QQmlEngine& engine, const QString& file, const QVariantMap& properties)
    : closed_(std::make_shared<std::function<void()>>()) {
    QObject* root = DesktopEngine::create(engine, file, properties);
    window_ = qobject_cast<QQuickWindow*>(root);
    if (window_ == nullptr) {
        delete root;
        throw std::runtime_error(file.toStdString() + " has no window at its root");
    }
    QObject::connect(window_, &QWindow::visibleChanged, window_, [closed = closed_](bool visible) {
        if (!visible && *closed) {
            (*closed)();
        }
    });
    QObject::connect(&KeptClear::hub(), &KeptClear::changed, window_, [this] { moveClear(); });
    // A window whose content grows after it showed (its texts wrapped once laid out) stays on the screen,
    // and may grow over a sheet.
    QObject::connect(window_, &QWindow::heightChanged, window_, [this] {
        keepOnScreen();
        moveClear();
    });
    // A sheet that stands clear of floating windows follows them.
    for (const auto signal :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged}) {
        QObject::connect(window_, signal, window_, [] { KeptClear::windowMoved(); });
    }
    QObject::connect(window_, &QWindow::visibleChanged, window_, [] { KeptClear::windowMoved(); });
}

std::vector<QRect> QuickWindow::keptInSight() const {
    std::vector<QRect> inSight = KeptClear::areas(window_);
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != window_ && other->isVisible() && other->property(keptInSightProperty).toBool()) {
            inSight.push_back(other->frameGeometry());
        }
    }
    return inSight;
}

void QuickWindow::moveClear() {
    // Only a window that stays above the others can hide a sheet beneath it for good.
    if (window_ == nullptr || !window_->isVisible() || !window_->flags().testFlag(Qt::WindowStaysOnTopHint)) {
        return;
    }
    QScreen* screen = window_->screen();
    const std::vector<QRect> areas = KeptClear::areas(window_);
    const QRect frame = window_->frameGeometry();
    if (screen == nullptr || std::none_of(areas.begin(), areas.end(),
                                          [&frame](const QRect& area) { return area.intersects(frame); })) {
        return;
    }
    const QRect place = firstPlace(window_->size(), window_->minimumSize(), screen->availableGeometry(),
                                   window_->frameMargins(), keptInSight(), roomForSheet);
    window_->resize(place.size());
    window_->setPosition(place.topLeft());
}

void QuickWindow::keepOnScreen() {
    if (window_ == nullptr || !window_->isVisible() || window_->screen() == nullptr) {
        return;
    }
    const QRect available = window_->screen()->availableGeometry();
    if (available.marginsRemoved(window_->frameMargins()).contains(window_->geometry())) {
        return;
    }
    // Placed again as it would first open at its new size: within the screen, clear of what it keeps clear
    // of where there is room.
    const bool floats = window_->flags().testFlag(Qt::WindowStaysOnTopHint);
    const QRect place = firstPlace(window_->size(), window_->minimumSize(), available,
                                   window_->frameMargins(), keptInSight(), floats ? roomForSheet : 0);
    window_->resize(place.size());
    window_->setPosition(place.topLeft());
}

QuickWindow::~QuickWindow() {
    if (window_ != nullptr) {
        window_->disconnect();
        delete window_.data();
    }
}

std::string QuickWindow::title() const {
    return window_ != nullptr ? window_->title().toStdString() : std::string();
}

void QuickWindow::show() {
    if (window_ == nullptr) {
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && window_->property(fitsInProperty).isValid()) {
        window_->setProperty(
            fitsInProperty,
            QSizeF(screen->availableGeometry().marginsRemoved(window_->frameMargins()).size()));
    }
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            window_->setMinimumSize(
                fittingMinimum(window_->minimumSize(), screen->availableGeometry(), window_->frameMargins()));
            const bool floats = window_->flags().testFlag(Qt::WindowStaysOnTopHint);
            const QRect place =
                firstPlace(window_->size(), window_->minimumSize(), screen->availableGeometry(),
                           window_->frameMargins(), keptInSight(), floats ? roomForSheet : 0);
            window_->resize(place.size());
            window_->setPosition(place.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    // Once whoever shows it has set it up (a floating window's flags), the sheets read where it stands.
    QMetaObject::invokeMethod(
        window_, [] { KeptClear::windowMoved(); }, Qt::QueuedConnection);
}

void QuickWindow::close() {
    if (window_ != nullptr) {
        window_->close();
    }
}

bool QuickWindow::isVisible() const {
    return window_ != nullptr && window_->isVisible();
}

void QuickWindow::setClosedHandler(std::function<void()> closed) {
    *closed_ = std::move(closed);
}

QSize QuickWindow::fittingMinimum(QSize minimum, QRect available, QMargins frame) {
    return minimum.boundedTo(available.marginsRemoved(frame).size());
}

QRect QuickWindow::firstPlace(QSize size, QSize wanted, QRect available, QMargins frame,
                              const std::vector<QRect>& inSight, int roomBeside) {
    const QRect area = available.marginsRemoved(frame);
    const QSize minimum = fittingMinimum(wanted, available, frame);
    const int width = std::max(std::min(size.width(), area.width()), minimum.width());
    const int height = std::max(std::min(size.height(), area.height()), minimum.height());
    const QRect centred(std::max(area.x(), area.x() + (area.width() - width) / 2),
                        std::max(area.y(), area.y() + (area.height() - height) / 2), width, height);
    // Each kept window with the gap around it, and room for this window's own frame on the side it meets.
    std::vector<QRect> clears;
    for (const QRect& kept : inSight) {
        clears.push_back(kept.marginsAdded(QMargins(inSightGap + frame.right(), inSightGap + frame.bottom(),
                                                    inSightGap + frame.left(), inSightGap + frame.top())));
    }
    const auto clearOfAll = [&clears](const QRect& place) {
        return std::none_of(clears.begin(), clears.end(),
                            [&place](const QRect& clear) { return place.intersects(clear); });
    };
    if (clearOfAll(centred)) {
        return centred;
    }
    // Beside each: below it, else to its left, above it, to its right, as short or as narrow as the room
    // there asks, down to the minimum; the first place clear of them all.
    std::vector<QRect> beside;
    for (const QRect& clear : clears) {
        const int top = clear.bottom() + 1;
        if (const int roomBelow = area.bottom() + 1 - top; roomBelow >= minimum.height()) {
            const int shorter = std::min(height, roomBelow);
            beside.emplace_back(centred.x(),
                                std::max(top, std::min(centred.y(), area.bottom() + 1 - shorter)), width,
                                shorter);
        }
        if (const int roomLeft = clear.left() - area.x(); roomLeft >= minimum.width()) {
            const int narrower = std::min(width, roomLeft);
            beside.emplace_back(std::min(centred.x(), clear.left() - narrower), centred.y(), narrower,
                                height);
        }
        if (const int roomAbove = clear.top() - area.y(); roomAbove >= minimum.height()) {
            const int shorter = std::min(height, roomAbove);
            beside.emplace_back(centred.x(), std::min(centred.y(), clear.top() - shorter), width, shorter);
        }
        if (const int roomRight = area.right() - clear.right(); roomRight >= minimum.width()) {
            const int narrower = std::min(width, roomRight);
            const int left = std::min(std::max(centred.x(), clear.right() + 1), area.right() + 1 - narrower);
            beside.emplace_back(left, centred.y(), narrower, height);
        }
    }
    for (const QRect& place : beside) {
        if (clearOfAll(place)) {
            return place;
        }
    }
    // No place clear of them all: a corner of the free area, the one that covers the least of them, as
    // narrow as leaves the room asked for beside it, down to the minimum; a sheet stands in that room.
    const int narrow =
        roomBeside > 0 ? std::max(minimum.width(), std::min(width, area.width() - inSightGap - roomBeside))
                       : width;
    const std::vector<QRect> corners{
        {area.x(), area.y(), narrow, height},
        {area.right() + 1 - narrow, area.y(), narrow, height},
        {area.x(), area.bottom() + 1 - height, narrow, height},
        {area.right() + 1 - narrow, area.bottom() + 1 - height, narrow, height},
    };
    const auto covered = [&inSight](const QRect& place) {
        long long sum = 0;
        for (const QRect& kept : inSight) {
            const QRect both = place.intersected(kept);
            sum += static_cast<long long>(both.width()) * both.height();
        }
        return sum;
    };
    return *std::min_element(corners.begin(), corners.end(),
                             [&covered](const QRect& a, const QRect& b) { return covered(a) < covered(b); });
}

QQuickWindow* QuickWindow::window() const {
    return window_;
}

} // namespace quorvel
