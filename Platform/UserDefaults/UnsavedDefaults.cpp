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

} // namespace quorvel::platform::UnsavedDefaults
