#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct ToolSpec;
struct Permission;
struct ToolSplit;

/// One of the ten apps the server offers. Its raw value is the app's identifier: every tool name of the app
/// begins with it, and its grant is stored under "grant." followed by it.
class ManagedApp {
public:
    enum class Case : std::uint8_t {
        calendar,
        reminders,
        contacts,
        mail,
        notes,
        messages,
        maps,
        weather,
        location,
        shortcuts
    };
    using enum Case;

    constexpr ManagedApp(Case value)
        : value_(value) {}

    /// Exact match of the whole text, letter case included.
    static std::optional<ManagedApp> fromRawValue(std::string_view raw);
    /// The ten apps in declaration order.
    static const std::array<ManagedApp, 10>& allCases();

    constexpr Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view displayName() const;
    std::string_view wizardBlurb() const;
    /// The sentence every tool of the app answers with while the app is switched off in the windowed
    /// application, whose switches are behind its status icon.
    std::string disabledToolMessage() const;
    /// The same in a headless run, which has no switches to click: how to switch the app on through the
    /// grants file at `grantsFile` (read at every call), or, when the run names none, through a new one.
    std::string headlessDisabledToolMessage(const std::optional<std::string>& grantsFile) const;
    /// The same for an app this system gives no way to reach, `why` saying so: switching it on would not
    /// help, so no run advises it.
    std::string unreachableDisabledToolMessage(std::string_view why) const;
    /// The app's tools, in catalogue order.
    std::vector<ToolSpec> tools() const;
    std::int64_t toolCount() const;
    /// The macOS permissions the app needs.
    std::vector<Permission> permissions() const;
    /// The app's tools counted as reading and writing (ToolSplit.cpp).
    ToolSplit toolSplit() const;
    /// What Quorvel will not do with the app, in the order its page lists it (AppDetail.cpp).
    std::vector<std::string> refusals() const;

    constexpr bool operator==(const ManagedApp&) const = default;

private:
    Case value_;
};

} // namespace quorvel

template <> struct std::hash<quorvel::ManagedApp> {
    std::size_t operator()(quorvel::ManagedApp app) const noexcept {
        return static_cast<std::size_t>(app.value());
    }
};
