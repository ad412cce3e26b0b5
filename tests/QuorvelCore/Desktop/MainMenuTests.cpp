// The application's menus as the shell shows them.
#include "QuorvelCore/Desktop/MainMenu.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace quorvel {
namespace {

/// An item as the shell shows it on Linux.
std::vector<std::string> shown(std::span<const MainMenu::Entry> entries) {
    // Title, selector and shortcut are joined into one string per entry, so a single vector
    // comparison checks all three fields together with the order and number of the entries.
    std::vector<std::string> items;
    for (const MainMenu::Entry& entry : entries) {
        items.push_back(std::string(entry.title) + " | " + std::string(entry.selector) + " | " +
                        entry.shortcut());
    }
    return items;
}

TEST(MainMenu, ApplicationMenuHoldsOnlyQuitOnCtrlQ) {
    EXPECT_EQ(shown(MainMenu::applicationEntries), (std::vector<std::string>{"Quit | terminate: | Ctrl+Q"}));
    // The menu and the status panel must offer quitting under the same title, so changing one
    // means changing the other.
    EXPECT_EQ(MainMenu::applicationEntries.front().title, StatusPanel::quitTitle);
}

TEST(MainMenu, EditMenuInOrderWithShiftOnlyForRedo) {
    EXPECT_EQ(MainMenu::editTitle, "Edit");
    EXPECT_EQ(shown(MainMenu::editEntries), (std::vector<std::string>{
                                                "Undo | undo: | Ctrl+Z",
                                                "Redo | redo: | Ctrl+Shift+Z",
                                                "Cut | cut: | Ctrl+X",
                                                "Copy | copy: | Ctrl+C",
                                                "Paste | paste: | Ctrl+V",
                                                "Select All | selectAll: | Ctrl+A",
                                            }));
    // Redo is stored with a capital "Z" and no separate modifier; that capital alone turns into
    // the Shift in Ctrl+Shift+Z.
    EXPECT_EQ(MainMenu::editEntries[1], (MainMenu::Entry{"Redo", "redo:", "Z"}));
}

// A key's case carries the Shift: "q" becomes Ctrl+Q, "Q" becomes Ctrl+Shift+Q. Characters without
// case, such as a comma or a digit, pass through unchanged, and an empty key gives an empty text,
// not a dangling "Ctrl+".
TEST(MainMenu, CommandBecomesCtrl) {
    struct Case {
        std::string_view key;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"q", "Ctrl+Q"}, {"Q", "Ctrl+Shift+Q"}, {"a", "Ctrl+A"}, {"Z", "Ctrl+Shift+Z"},
        {",", "Ctrl+,"}, {"1", "Ctrl+1"},       {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MainMenu::shortcut(c.key), c.expected) << '"' << c.key << '"';
    }
}

} // namespace
} // namespace quorvel
