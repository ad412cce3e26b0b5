#include "QuorvelDesktop/Platform/QuickWindow.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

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
            const QRect available = screen->availableGeometry();
            window_->setPosition(available.x() + (available.width() - window_->width()) / 2,
                                 available.y() + (available.height() - window_->height()) / 2);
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

QQuickWindow* QuickWindow::window() const {
    return window_;
}

} // namespace quorvel
