// Changes of user defaults a quit could not write, kept in the side file "<file>.unsaved" for the person.
#include "Platform/UserDefaults/UnsavedDefaults.h"

#include "Platform/System/FileIO.h"
#include "Platform/System/FileStamp.h"
#include "QuorvelCore/Encoding/NestingLimitedJSON.h"

#include <cstddef>
#include <optional>

namespace quorvel::platform::UnsavedDefaults {

namespace {

/// Far above what any run's changes take.
constexpr std::size_t sizeLimit = std::size_t{4} << 20;

/// What the side file holds from earlier quits: an empty object when it is missing or is no JSON object.
nlohmann::json earlier(const std::string& path) {
    try {
        const std::optional<StampedText> contents = readStamped(path, sizeLimit);
        if (contents && contents->whole) {
            nlohmann::json parsed = parseNestingAtMost(contents->text);
            if (parsed.is_object()) {
                return parsed;
            }
        }
    } catch (const std::exception&) {
        // Not ours to keep: it is written afresh.
    }
    return nlohmann::json::object();
}

} // namespace

std::string pathFor(const std::string& file) {
    return file + std::string(suffix);
}

void keep(const std::string& file, const DefaultsChanges& changes) {
    const std::string path = pathFor(file);
    nlohmann::json kept = earlier(path);
    for (const auto& [key, value] : changes) {
        kept[key] = value ? *value : nlohmann::json(nullptr);
    }
    FileIO::replaceWhole(path, kept.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                         {.durability = FileIO::Durability::flushed});
}

std::optional<Kept> kept(const std::string& file) {
    const std::string path = pathFor(file);
    std::optional<StampedText> contents;
    try {
        contents = readStamped(path, sizeLimit);
    } catch (const std::exception& error) {
        return Kept{path, {}, error.what()};
    }
    if (!contents) {
        return std::nullopt;
    }
    if (!contents->whole) {
        return Kept{path, {}, "more than " + std::to_string(sizeLimit) + " bytes"};
    }
    Kept found{path, {}, contents->text};
    try {
        const nlohmann::json parsed = parseNestingAtMost(contents->text);
        if (parsed.is_object()) {
            for (const auto& [key, value] : parsed.items()) {
                found.keys.push_back(key);
            }
            found.shown = parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    } catch (const std::exception&) {
        // Shown as it stands.
    }
    if (found.shown.size() > shownLimit) {
        found.shown = found.shown.substr(0, shownLimit) + "…";
    }
    return found;
}

} // namespace quorvel::platform::UnsavedDefaults
