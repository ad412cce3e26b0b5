#pragma once

#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/Instant.h"

#include <optional>
#include <string>

namespace quorvel {

/// One calendar event, as every calendar adapter reports it.
struct EventSummary {
    std::optional<std::string> id;
    std::string title;
    std::string calendar;
    Instant start;
    Instant end;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> notes;

    void encode(JsonWriter& writer) const;
    static EventSummary decode(const nlohmann::json& json);
    bool operator==(const EventSummary&) const = default;
};

} // namespace quorvel
