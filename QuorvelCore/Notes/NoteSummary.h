#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"

#include <string>

namespace quorvel {

/// One note as `notes_list` and `notes_create` report it.
struct NoteListing {
    std::string id;
    std::string name;

    void encode(JsonWriter& writer) const;
    static NoteListing decode(const nlohmann::json& json);
    bool operator==(const NoteListing&) const = default;
};

/// One note read in full.
struct NoteSummary {
    std::string id;
    std::string name;
    std::string body;

    void encode(JsonWriter& writer) const;
    static NoteSummary decode(const nlohmann::json& json);
    bool operator==(const NoteSummary&) const = default;
};

} // namespace quorvel
