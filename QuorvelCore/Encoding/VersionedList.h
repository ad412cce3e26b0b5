// A versioned list of records as one JSON line: written, and read back with its version checked.
#pragma once

#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::VersionedList {

/// nlohmann's message without its "[json.exception.kind.NNN] " tag.
inline std::string parserMessage(const nlohmann::json::exception& error) {
    return jsonParserMessage(error);
}

/// `{"<key>": [records…], "version": version}` on one line; text that is not UTF-8 is replaced.
template <typename Record>
std::string encode(const std::vector<Record>& records, const char* key, std::int64_t version) {
    nlohmann::json list = nlohmann::json::array();
    for (const Record& record : records) {
        list.push_back(record.toJson());
    }
    const nlohmann::json envelope = {{key, std::move(list)}, {"version", version}};
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// The records under `key`. Throws `DecodingError` naming `what` when the text is not such a list, and
/// `VersionError(found)` when it is one of another version.
template <typename Record, typename VersionError>
std::vector<Record> decode(std::string_view text, const char* key, const char* what, std::int64_t version) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(parserMessage(error));
    }
    const JsonReader reader(json, what);
    const std::int64_t found = reader.integer("version");
    std::vector<Record> records = reader.records<Record>(key);
    if (found != version) {
        throw VersionError(found);
    }
    return records;
}

} // namespace quorvel::VersionedList
