#pragma once

#include "QuorvelApp/Fixtures/FixtureError.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/JsonReader.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {

/// How the top level of a fixture file becomes a value: a record through its own `decode`, a list of records
/// from a JSON array of objects. Failures throw `DecodingError`.
template <typename T> struct FixtureDecoder;

template <JsonDecodable T> struct FixtureDecoder<T> {
    static T decode(const nlohmann::json& json) { return T::decode(json); }
};

template <JsonDecodable T> struct FixtureDecoder<std::vector<T>> {
    static std::vector<T> decode(const nlohmann::json& json) {
        if (!json.is_array()) {
            throw DecodingError(std::string("expected a JSON array, found ") + json.type_name());
        }
        std::vector<T> items;
        items.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            try {
                items.push_back(T::decode(json[index]));
            } catch (const DecodingError& error) {
                throw DecodingError("element " + std::to_string(index) + ": " + error.what());
            }
        }
        return items;
    }
};

/// The full path of a fixture file: `directory` (made absolute against the working directory) followed by
/// `components`.
template <typename... Components>
std::filesystem::path fixtureFile(const std::filesystem::path& directory, const Components&... components) {
    static_assert(sizeof...(Components) >= 1, "a fixture file needs at least one path component");
    std::error_code ignored;
    std::filesystem::path file = std::filesystem::absolute(directory, ignored);
    if (file.empty()) {
        file = directory;
    }
    ((file /= components), ...);
    return file;
}

/// The JSON value the whole file at `file` holds. Throws `FixtureError::unreadable` naming the file when it
/// cannot be read or is not JSON.
nlohmann::json readFixtureJSON(const std::filesystem::path& file);

/// Reads the fixture file `directory`/`components`... and decodes it as a `T` (a record, or a vector of
/// records for a file that holds an array). Instants are ISO 8601 internet date-times to the second. Every
/// failure (no such file, no permission, not JSON, a missing key, a value of the wrong kind, an instant in
/// another form) throws `FixtureError::unreadable` with the file's full path.
template <typename T, typename... Components>
T loadFixture(const std::filesystem::path& directory, const Components&... components) {
    const std::filesystem::path file = fixtureFile(directory, components...);
    const nlohmann::json json = readFixtureJSON(file);
    try {
        return FixtureDecoder<T>::decode(json);
    } catch (const DecodingError& error) {
        throw FixtureError::unreadable(file.string(), error.what());
    } catch (const nlohmann::json::exception& error) {
        throw FixtureError::unreadable(file.string(), jsonParserMessage(error));
    }
}

} // namespace quorvel
