/*
 * Holds the latest value passed to each setter, so a later call replaces the earlier one and no
 * history is kept. Tests read the values back through the plain accessors.
 */
#pragma once

#include "Platform/Desktop/StatusItem.h"

namespace quorvel::platform {

/// A status item that only remembers what it was told (tests); a test plays the user through `actions()`.
class RecordingStatusItem final : public StatusItem {
public:
    // Kind and geometry are fixed for the object's life. Without a geometry it acts like a desktop
    // that does not tell where the item stands.
    explicit RecordingStatusItem(Kind kind = Kind::tray, std::optional<ScreenRect> geometry = std::nullopt)
        : kind_(kind)
        , geometry_(geometry) {}

    Kind kind() const override { return kind_; }
    void setActions(Actions actions) override { actions_ = std::move(actions); }
    void show() override { shown_ = true; }
    void setImage(Image image) override { image_ = image; }
    void setToolTip(std::string text) override { toolTip_ = std::move(text); }
    void setStatus(std::string title, bool live) override {
        statusTitle_ = std::move(title);
        statusLive_ = live;
    }
    std::optional<ScreenRect> geometry() const override { return geometry_; }

    // An action may be empty, and calling an empty `std::function` throws, so check it unless the
    // code under test has set it.
    const Actions& actions() const { return actions_; }
    bool isShown() const { return shown_; }
    Image image() const { return image_; }
    const std::string& toolTip() const { return toolTip_; }
    const std::string& statusTitle() const { return statusTitle_; }
    bool statusLive() const { return statusLive_; }

private:
    Kind kind_;
    std::optional<ScreenRect> geometry_;
    Actions actions_;
    bool shown_ = false;
    Image image_ = Image::mark;
    std::string toolTip_;
    std::string statusTitle_;
    bool statusLive_ = false;
};

} // namespace quorvel::platform
