#include "QuorvelDesktop/Platform/TrayStatusItem.h"

#include "QuorvelCore/StatusPanel/StatusPanel.h"
#include "QuorvelDesktop/Views/DesktopImages.h"
#include "QuorvelDesktop/Views/QtText.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace quorvel {

namespace {

QIcon paintedIcon(platform::StatusItem::Image image) {
    const QColor color = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    QIcon icon;
    for (const int side : {16, 18, 22, 24, 32, 48}) {
        const QSize size(side, side);
        icon.addPixmap(
            QPixmap::fromImage(image == platform::StatusItem::Image::mark
                                   ? DesktopImages::mark(size, color)
                                   : DesktopImages::symbol(QStringLiteral("sparkles"), size, color)));
    }
    return icon;
}

} // namespace

TrayStatusItem::TrayStatusItem()
    : actions_(std::make_shared<Actions>())
    , menu_(std::make_unique<QMenu>())
    , icon_(std::make_unique<QSystemTrayIcon>()) {
    icon_->setIcon(icon(Image::mark));
    QObject::connect(menu_->addAction(toQString(StatusPanel::settingsTitle)), &QAction::triggered,
                     icon_.get(), [actions = actions_] {
                         if (actions->openSettings) {
                             actions->openSettings();
                         }
                     });
    QObject::connect(menu_->addAction(toQString(StatusPanel::quitTitle)), &QAction::triggered, icon_.get(),
                     [actions = actions_] {
                         if (actions->quit) {
                             actions->quit();
                         }
                     });
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [actions = actions_](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Context && actions->activated) {
                             actions->activated();
                         }
                     });
}

TrayStatusItem::~TrayStatusItem() {
    icon_->hide();
    icon_.reset();
}

QIcon TrayStatusItem::icon(Image image) {
    return paintedIcon(image);
}

bool TrayStatusItem::isAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::setActions(Actions actions) {
    *actions_ = std::move(actions);
}

void TrayStatusItem::show() {
    icon_->show();
}

void TrayStatusItem::setImage(Image image) {
    icon_->setIcon(icon(image));
}

void TrayStatusItem::setToolTip(std::string value) {
    icon_->setToolTip(QString::fromStdString(value));
}

std::optional<platform::ScreenRect> TrayStatusItem::geometry() const {
    const QRect r = icon_->geometry();
    if (!r.isValid() || r.isEmpty()) {
        return std::nullopt;
    }
    return platform::ScreenRect{r.x(), r.y(), r.width(), r.height()};
}

} // namespace quorvel
