#include "QuorvelCore/Shortcuts/ShortcutCatalog.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel::ShortcutCatalog {

bool contains(std::string_view name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& entry) { return unicode::compareText(entry, name) == 0; });
}

std::vector<std::string> suggestions(std::string_view name, const std::vector<std::string>& available,
                                     std::size_t limit) {
    const std::string needle = unicode::lowercased(name);
    if (needle.empty()) {
        return {};
    }
    std::vector<std::string> exact;
    std::vector<std::string> partial;
    for (const std::string& candidate : available) {
        const std::string lower = unicode::lowercased(candidate);
        if (unicode::compareText(lower, needle) == 0) {
            exact.push_back(candidate);
        } else if (unicode::containsCharacters(lower, needle)) {
            partial.push_back(candidate);
        }
    }
    std::stable_sort(partial.begin(), partial.end(), [](const std::string& a, const std::string& b) {
        return unicode::compareText(a, b) < 0;
    });
    exact.insert(exact.end(), partial.begin(), partial.end());
    if (exact.size() > limit) {
        exact.resize(limit);
    }
    return exact;
}

std::string notFoundMessage(std::string_view name, const std::vector<std::string>& available) {
    std::string message = "There is no shortcut named exactly \"" + std::string(name) +
                          "\". Names come from shortcuts_list and must match character for character.";
    const std::vector<std::string> similar = suggestions(name, available, 3);
    if (!similar.empty()) {
        message += " Did you mean ";
        for (std::size_t i = 0; i < similar.size(); ++i) {
            if (i > 0) {
                message += ", ";
            }
            message += "\"" + similar[i] + "\"";
        }
        message += "?";
    }
    return message;
}

} // namespace quorvel::ShortcutCatalog
