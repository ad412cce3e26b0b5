// The status panel in a frameless popup window under the status item.
#include "QuorvelDesktop/Platform/QuickPanelHost.h"

#include "Platform/Desktop/PanelPlacement.h"
#include "QuorvelDesktop/Views/DesktopEngine.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <stdexcept>

namespace quorvel {

namespace {

/// Closes the panel on a press outside its window (the window holds the pointer while shown).
class OutsideClicks final : public QObject {
public:
    OutsideClicks(QQuickWindow* window, std::function<void()> close)
        : window_(window)
        , close_(std::move(close)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::MouseButtonPress) {
            const auto* press = static_cast<QMouseEvent*>(event);
            if (!QRectF(QPointF(0, 0), QSizeF(window_->size())).contains(press->position())) {
                close_();
                return true;
            }
        }
        return false;
    }

private:
    QQuickWindow* window_;
    std::function<void()> close_;
};

/// Lays the items out as the window's next frame would, children before their parents, so that sizes bound
/// to the content (the window's height) are final before the window shows.
void polishTree(QQuickItem* item) {
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        polishTree(child);
    }
    item->ensurePolished();
}

platform::ScreenRect rect(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

} // namespace

QuickPanelHost::QuickPanelHost(QQmlEngine& engine, QObject& model)
    : closed_(std::make_shared<std::function<void()>>()) {
    QObject* root = DesktopEngine::create(engine, QStringLiteral("StatusPanelWindow.qml"),
                                          {{QStringLiteral("panelModel"), QVariant::fromValue(&model)}});
    window_ = qobject_cast<QQuickWindow*>(root);
    if (window_ == nullptr) {
        delete root;
        throw std::runtime_error("StatusPanelWindow.qml has no window at its root");
    }
    outsideClicks_ = std::make_unique<OutsideClicks>(window_, [this] { close(); });
    window_->installEventFilter(outsideClicks_.get());
    QObject::connect(window_, &QWindow::visibleChanged, window_, [this, closed = closed_](bool visible) {
        if (visible) {
            return;
        }
        if (*closed) {
            (*closed)();
        }
    });
    QObject::connect(window_, &QWindow::activeChanged, window_, [this] {
        if (window_ != nullptr && window_->isVisible() && !window_->isActive() &&
            QGuiApplication::focusWindow() != nullptr) {
            close();
        }
    });
}

QuickPanelHost::~QuickPanelHost() {
    if (window_ != nullptr) {
        window_->removeEventFilter(outsideClicks_.get());
        window_->disconnect();
        delete window_.data();
    }
}

void QuickPanelHost::show(std::optional<platform::ScreenRect> anchor) {
    if (window_ == nullptr) {
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (anchor) {
        if (QScreen* at = QGuiApplication::screenAt(QPoint(anchor->x + anchor->width / 2, anchor->y))) {
            screen = at;
        }
    }
    // A layout's size is known once it is polished: unpolished, the panel would open short and grow.
    polishTree(window_->contentItem());
    const platform::ScreenRect available =
        screen != nullptr ? rect(screen->availableGeometry()) : platform::ScreenRect{0, 0, 1280, 800};
    const platform::ScreenRect place =
        platform::placePanel(anchor, window_->width(), std::max(window_->height(), 1), available);
    window_->setPosition(place.x, place.y);
    window_->show();
    window_->raise();
    window_->requestActivate();
    window_->setMouseGrabEnabled(true);
}

void QuickPanelHost::close() {
    if (window_ != nullptr && window_->isVisible()) {
        // The pointer is let go while the window is still shown: a grab outliving it would keep every later
        // click from reaching the application's other windows.
        window_->setMouseGrabEnabled(false);
        window_->hide();
    }
}

bool QuickPanelHost::isShown() const {
    return window_ != nullptr && window_->isVisible();
}

void QuickPanelHost::setClosedHandler(std::function<void()> closed) {
    *closed_ = std::move(closed);
}

QQuickWindow* QuickPanelHost::window() const {
    return window_;
}

} // namespace quorvel
