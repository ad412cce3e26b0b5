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
                                   window_->frameMargins(), keptInSight());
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
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            window_->setMinimumSize(
                fittingMinimum(window_->minimumSize(), screen->availableGeometry(), window_->frameMargins()));
            const QRect place =
                firstPlace(window_->size(), window_->minimumSize(), screen->availableGeometry(),
                           window_->frameMargins(), keptInSight());
            window_->resize(place.size());
            window_->setPosition(place.topLeft());
        }
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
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
                              const std::vector<QRect>& inSight) {
    const QRect area = available.marginsRemoved(frame);
    const QSize minimum = fittingMinimum(wanted, available, frame);
    const int width = std::max(std::min(size.width(), area.width()), minimum.width());
    const int height = std::max(std::min(size.height(), area.height()), minimum.height());
    QRect place(std::max(area.x(), area.x() + (area.width() - width) / 2),
                std::max(area.y(), area.y() + (area.height() - height) / 2), width, height);
    for (const QRect& kept : inSight) {
        // The kept window with the gap around it, and room for this window's own frame on the side it meets.
        const QRect clear =
            kept.marginsAdded(QMargins(inSightGap + frame.right(), inSightGap + frame.bottom(),
                                       inSightGap + frame.left(), inSightGap + frame.top()));
        if (!place.intersects(clear)) {
            continue;
        }
        const int top = clear.bottom() + 1;
        if (const int roomBelow = area.bottom() + 1 - top; roomBelow >= minimum.height()) {
            const int shorter = std::min(place.height(), roomBelow);
            place = QRect(place.x(), std::max(top, std::min(place.y(), area.bottom() + 1 - shorter)),
                          place.width(), shorter);
        } else if (const int roomLeft = clear.left() - area.x(); roomLeft >= minimum.width()) {
            const int narrower = std::min(place.width(), roomLeft);
            place = QRect(std::min(place.x(), clear.left() - narrower), place.y(), narrower, place.height());
        }
    }
    return place;
}

QQuickWindow* QuickWindow::window() const {
    return window_;
}

} // namespace quorvel
