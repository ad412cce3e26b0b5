#include "QuorvelCore/Desktop/MainMenu.h"

namespace quorvel::MainMenu {

std::string Entry::shortcut() const {
    return MainMenu::shortcut(keyEquivalent);
}

std::string shortcut(std::string_view keyEquivalent) {
    if (keyEquivalent.empty()) {
        return {};
    }
    std::string sequence = "Ctrl+";
    if (keyEquivalent.size() == 1) {
        const char key = keyEquivalent.front();
        if (key >= 'A' && key <= 'Z') {
            return sequence + "Shift+" + key;
        }
        if (key >= 'a' && key <= 'z') {
            return sequence + static_cast<char>(key - 'a' + 'A');
        }
    }
    return sequence.append(keyEquivalent);
}

} // namespace quorvel::MainMenu
