#include "QuorvelCore/Shortcuts/ShortcutsResponses.h"

#include "QuorvelCore/Support/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace quorvel {

ShortcutsListResponse::ShortcutsListResponse(std::vector<ShortcutListing> shortcuts)
    : count(static_cast<std::int64_t>(shortcuts.size()))
    , shortcuts(std::move(shortcuts)) {}

void ShortcutsListResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("count", count);
    w.field("shortcuts", shortcuts);
    w.endObject();
}

ShortcutsListResponse ShortcutsListResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "ShortcutsListResponse");
    ShortcutsListResponse response(r.records<ShortcutListing>("shortcuts"));
    response.count = r.integer("count");
    return response;
}

ShortcutRunResponse::ShortcutRunResponse(std::string name, Instant ranAt,
                                         const std::optional<std::string>& output)
    : name(std::move(name))
    , ranAt(ranAt) {
    if (!output) {
        return;
    }
    producedOutput = true;
    outputCharacters = unicode::characterCount(*output);
    this->output =
        std::string(unicode::prefixCharacters(*output, outputCap, unicode::bytesForCharacters(outputCap)));
    outputTruncated = this->output->size() < output->size();
}

void ShortcutRunResponse::encode(JsonWriter& w) const {
    w.beginObject();
    w.field("name", name);
    w.field("output", output);
    w.field("outputCharacters", outputCharacters);
    w.field("outputTruncated", outputTruncated);
    w.field("producedOutput", producedOutput);
    w.field("ranAt", ranAt);
    w.endObject();
}

ShortcutRunResponse ShortcutRunResponse::decode(const nlohmann::json& json) {
    JsonReader r(json, "ShortcutRunResponse");
    ShortcutRunResponse response(r.string("name"), r.instant("ranAt"), std::nullopt);
    response.producedOutput = r.boolean("producedOutput");
    response.outputCharacters = r.integer("outputCharacters");
    response.outputTruncated = r.boolean("outputTruncated");
    response.output = r.optionalString("output");
    return response;
}

} // namespace quorvel
