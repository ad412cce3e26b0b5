#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"

#include <string>

namespace quorvel {

/// One shortcut, by its name exactly as the system lists it.
struct ShortcutListing {
    std::string name;

    void encode(JsonWriter& writer) const;
    static ShortcutListing decode(const nlohmann::json& json);
    bool operator==(const ShortcutListing&) const = default;
};

} // namespace quorvel
