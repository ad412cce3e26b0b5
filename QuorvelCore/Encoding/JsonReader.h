#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class JsonReader;

/// A record that reads itself back from its JSON object.
template <typename T>
concept JsonDecodable = requires(const nlohmann::json& json) {
    { T::decode(json) } -> std::same_as<T>;
};

/// Reads the fields of one JSON object. Required keys must be present with the right kind of value; optional
/// keys may be missing or null. Every failure throws `DecodingError` naming the record and the key. Instants
/// are ISO 8601 internet date-times.
class JsonReader {
public:
    JsonReader(const nlohmann::json& object, std::string_view record);

    std::string string(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    double number(std::string_view key) const;
    Instant instant(std::string_view key) const;
    std::optional<Instant> optionalInstant(std::string_view key) const;
    std::vector<std::string> strings(std::string_view key) const;

    template <JsonDecodable T> T record(std::string_view key) const { return T::decode(required(key)); }
    template <JsonDecodable T> std::optional<T> optionalRecord(std::string_view key) const {
        const nlohmann::json* value = optional(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        return T::decode(*value);
    }
    template <JsonDecodable T> std::vector<T> records(std::string_view key) const {
        std::vector<T> items;
        const nlohmann::json& array = requiredArray(key);
        forEachElement(array, [&](const nlohmann::json& element) { items.push_back(T::decode(element)); });
        return items;
    }

    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

private:
    const nlohmann::json& required(std::string_view key) const;
    const nlohmann::json* optional(std::string_view key) const;
    const nlohmann::json& requiredArray(std::string_view key) const;
    template <typename Json, typename F> static void forEachElement(const Json& array, F each) {
        for (const auto& element : array) {
            each(element);
        }
    }

    const nlohmann::json& object_;
    std::string_view record_;
};

} // namespace quorvel
