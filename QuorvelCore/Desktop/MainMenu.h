#pragma once

#include "QuorvelCore/StatusPanel/StatusPanel.h"

#include <array>
#include <string>
#include <string_view>

namespace quorvel {

/// The application's menus as a table the shell walks: the application menu with Quit, and the edit menu
/// with the standard editing commands. Mac key equivalents are kept as written; `shortcut` turns one into
/// the Linux key sequence (Command becomes Ctrl).
namespace MainMenu {

/// One menu item.
struct Entry {
    std::string_view title;
    /// The standard action the item sends to the focused control ("copy:").
    std::string_view selector;
    /// The key that triggers the item with Command; an upper-case letter means Shift as well.
    std::string_view keyEquivalent;

    /// `MainMenu::shortcut` of the key equivalent.
    std::string shortcut() const;

    constexpr bool operator==(const Entry&) const = default;
};

/// The application menu: the single item Quit, which asks the application to terminate.
inline constexpr std::array<Entry, 1> applicationEntries{{
    {StatusPanel::quitTitle, "terminate:", "q"},
}};

inline constexpr std::string_view editTitle = "Edit";

/// The edit menu in menu order, without separators.
inline constexpr std::array<Entry, 6> editEntries{{
    {"Undo", "undo:", "z"},
    {"Redo", "redo:", "Z"},
    {"Cut", "cut:", "x"},
    {"Copy", "copy:", "c"},
    {"Paste", "paste:", "v"},
    {"Select All", "selectAll:", "a"},
}};

/// The key sequence of a key equivalent in Qt's portable text form: "Ctrl+" then the key, with "Shift+"
/// before an upper-case letter and letters written in upper case ("z" → "Ctrl+Z", "Z" → "Ctrl+Shift+Z",
/// "," → "Ctrl+,"). Empty for an empty key equivalent.
std::string shortcut(std::string_view keyEquivalent);

} // namespace MainMenu
} // namespace quorvel
