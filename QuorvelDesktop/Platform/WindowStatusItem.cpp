#include "QuorvelDesktop/Platform/WindowStatusItem.h"

#include "QuorvelDesktop/Platform/QuickWindow.h"

#include "QuorvelDesktop/Views/DesktopEngine.h"
#include "QuorvelDesktop/Views/QmlActions.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

namespace quorvel {

WindowStatusItem::WindowStatusItem(QQmlEngine& engine)
    : actions_(std::make_shared<Actions>())
    , bridge_(std::make_unique<QmlActions>()) {
    bridge_->on(QStringLiteral("activated"), [actions = actions_] {
        if (actions->activated) {
            actions->activated();
        }
    });
    QObject* root = DesktopEngine::create(engine, QStringLiteral("StatusWindow.qml"),
                                          {{QStringLiteral("actions"), QVariant::fromValue(bridge_.get())}});
    window_ = qobject_cast<QQuickWindow*>(root);
    if (window_ == nullptr) {
        delete root;
        throw std::runtime_error("StatusWindow.qml has no window at its root");
    }
    // Closing the status window quits: without it the user could not reach the application again.
    QObject::connect(window_, &QWindow::visibleChanged, window_, [actions = actions_](bool visible) {
        if (!visible && actions->quit) {
            actions->quit();
        }
    });
}

WindowStatusItem::~WindowStatusItem() {
    if (window_ != nullptr) {
        window_->disconnect();
        delete window_.data();
    }
}

void WindowStatusItem::setActions(Actions actions) {
    *actions_ = std::move(actions);
}

void WindowStatusItem::show() {
    if (window_ == nullptr) {
        return;
    }
    // At the screen's top-right, also once its content has been laid out and its width is final.
    const auto place = [window = window_] {
        if (QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr && window != nullptr) {
            const QRect available = screen->availableGeometry();
            window->setPosition(available.x() + available.width() - window->width() - 12,
                                available.top() + 12);
        }
    };
    QObject::connect(window_, &QWindow::widthChanged, window_, place);
    place();
    // The windows Quorvel opens leave it, and its pill, in sight.
    window_->setProperty(QuickWindow::keptInSightProperty, true);
    window_->show();
}

void WindowStatusItem::setImage(Image image) {
    if (window_ != nullptr) {
        window_->setProperty("celebrating", image == Image::celebration);
    }
}

void WindowStatusItem::setToolTip(std::string text) {
    if (window_ != nullptr) {
        window_->setProperty("toolTipText", QString::fromStdString(text));
    }
}

void WindowStatusItem::setStatus(std::string title, bool live) {
    if (window_ != nullptr) {
        window_->setProperty("statusTitle", QString::fromStdString(title));
        window_->setProperty("statusLive", live);
    }
}

std::optional<platform::ScreenRect> WindowStatusItem::geometry() const {
    if (window_ == nullptr || !window_->isVisible()) {
        return std::nullopt;
    }
    const QRect r = window_->geometry();
    return platform::ScreenRect{r.x(), r.y(), r.width(), r.height()};
}

QQuickWindow* WindowStatusItem::window() const {
    return window_;
}

} // namespace quorvel
