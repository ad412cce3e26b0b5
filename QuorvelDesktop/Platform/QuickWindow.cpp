#include "QuorvelDesktop/Platform/QuickWindow.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"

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
            const QRect place = firstPlace(window_->size(), window_->minimumSize(),
                                           screen->availableGeometry(), window_->frameMargins());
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

QRect QuickWindow::firstPlace(QSize size, QSize minimum, QRect available, QMargins frame) {
    const QRect area = available.marginsRemoved(frame);
    const int width = std::max(std::min(size.width(), area.width()), minimum.width());
    const int height = std::max(std::min(size.height(), area.height()), minimum.height());
    return {std::max(area.x(), area.x() + (area.width() - width) / 2),
            std::max(area.y(), area.y() + (area.height() - height) / 2), width, height};
}

QQuickWindow* QuickWindow::window() const {
    return window_;
}

} // namespace quorvel
