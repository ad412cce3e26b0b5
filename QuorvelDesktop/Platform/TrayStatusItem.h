#pragma once

#include "Platform/Desktop/StatusItem.h"

#include <memory>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace quorvel {

/// The status item as an icon in the system tray (`QSystemTrayIcon`): the mark painted in the desktop's
/// window-text colour, a click for the panel, and a menu with Settings and Quit for trays that deliver no
/// left click.
class TrayStatusItem final : public platform::StatusItem {
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    /// Whether the desktop has a tray now.
    static bool isAvailable();
    /// The icon for `image`, painted in the desktop's window-text colour at the sizes trays ask for.
    static QIcon icon(Image image);

    Kind kind() const override { return Kind::tray; }
    void setActions(Actions actions) override;
    void show() override;
    void setImage(Image image) override;
    void setToolTip(std::string text) override;
    void setStatus(std::string, bool) override {}
    std::optional<platform::ScreenRect> geometry() const override;

private:
    std::shared_ptr<Actions> actions_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace quorvel
