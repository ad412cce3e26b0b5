#include "QuorvelCore/Encoding/NestingLimitedJSON.h"

#include <string>

namespace quorvel {

JSONNestedTooDeeply::JSONNestedTooDeeply(std::size_t limit)
    : Error("arrays and objects nested deeper than " + std::to_string(limit) + " levels") {}

nlohmann::json parseNestingAtMost(std::string_view text, std::size_t limit) {
    // The callback learns the depth of each array or object as it opens (the outermost one at 0), before the
    // parser holds anything inside it.
    const nlohmann::json::parser_callback_t callback = [limit](int depth, nlohmann::json::parse_event_t event,
                                                               nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && static_cast<std::size_t>(depth) >= limit) {
            throw JSONNestedTooDeeply(limit);
        }
        return true;
    };
    return nlohmann::json::parse(text.begin(), text.end(), callback);
}

} // namespace quorvel
