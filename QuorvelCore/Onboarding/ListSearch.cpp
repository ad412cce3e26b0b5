// The one search rule of the app and assistant lists.
#include "QuorvelCore/Onboarding/ListSearch.h"

#include "QuorvelCore/Support/NameTrimming.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <optional>
#include <string>

namespace quorvel::ListSearch {
namespace {

/// The folded query, or none when the trimmed query is empty.
std::optional<std::string> foldedQuery(std::string_view query) {
    // The trimmed text is a view into the query; folding then makes a string of its own, which the
    // caller can keep.
    const std::string_view trimmed = trimmingSpacesAndNewlines(query);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return unicode::searchFolded(trimmed);
}

// The needle must already be folded, since only the fields are folded here. Each field is searched
// by itself, so a query cannot match across the end of one and the start of the next.
bool anyFieldContains(const std::string& needle, const std::vector<std::string_view>& fields) {
    for (std::string_view field : fields) {
        if (unicode::containsCharacters(unicode::searchFolded(field), needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool matches(std::string_view query, const std::vector<std::string_view>& fields) {
    const std::optional<std::string> needle = foldedQuery(query);
    // No needle means an empty query, which matches even when there are no fields.
    return !needle || anyFieldContains(*needle, fields);
}

// The item comes first here and the query second, the reverse of the general overload that it
// calls.
bool matches(Assistant assistant, std::string_view query) {
    return matches(query, {assistant.displayName(), assistant.blurb()});
}

bool matches(ManagedApp app, std::string_view query) {
    return matches(query, {app.displayName(), app.wizardBlurb()});
}

// Copies the matches in one pass, so order and duplicates of the given list are kept, and a blank
// query returns the whole list.
std::vector<Assistant> assistants(const std::vector<Assistant>& list, std::string_view query) {
    std::vector<Assistant> kept;
    for (Assistant assistant : list) {
        if (matches(assistant, query)) {
            kept.push_back(assistant);
        }
    }
    return kept;
}

// Works as assistants does, with the app overload of matches choosing the fields.
std::vector<ManagedApp> apps(const std::vector<ManagedApp>& list, std::string_view query) {
    std::vector<ManagedApp> kept;
    for (ManagedApp app : list) {
        if (matches(app, query)) {
            kept.push_back(app);
        }
    }
    return kept;
}

} // namespace quorvel::ListSearch
