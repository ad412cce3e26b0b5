#include "QuorvelCore/Encoding/JsonReader.h"

#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

namespace quorvel {

JsonReader::JsonReader(const nlohmann::json& object, std::string_view record)
    : object_(object)
    , record_(record) {
    if (!object_.is_object()) {
        throw DecodingError(std::string(record_) + " must be a JSON object.");
    }
}

void JsonReader::fail(std::string_view key, std::string_view problem) const {
    throw DecodingError(std::string(record_) + ": \"" + std::string(key) + "\" " + std::string(problem) +
                        ".");
}

const nlohmann::json& JsonReader::required(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end()) {
        fail(key, "is missing");
    }
    if (it->is_null()) {
        fail(key, "is null");
    }
    return *it;
}

const nlohmann::json* JsonReader::optional(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

const nlohmann::json& JsonReader::requiredArray(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_array()) {
        fail(key, "is not an array");
    }
    return value;
}

std::string JsonReader::string(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_string()) {
        fail(key, "is not a string");
    }
    return value.get<std::string>();
}

std::optional<std::string> JsonReader::optionalString(std::string_view key) const {
    const nlohmann::json* value = optional(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "is not a string");
    }
    return value->get<std::string>();
}

bool JsonReader::boolean(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_boolean()) {
        fail(key, "is not a boolean");
    }
    return value.get<bool>();
}

std::int64_t JsonReader::integer(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            fail(key, "is out of range");
        }
        return value.get<std::int64_t>();
    }
    // A float that holds a whole number (as "3.0") is read as that integer.
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    fail(key, "is not an integer");
}

double JsonReader::number(std::string_view key) const {
    const nlohmann::json& value = required(key);
    if (!value.is_number()) {
        fail(key, "is not a number");
    }
    return value.get<double>();
}

Instant JsonReader::instant(std::string_view key) const {
    const std::string text = string(key);
    auto parsed = iso8601::parse(text);
    if (!parsed) {
        fail(key, "is not an ISO 8601 instant (\"" + text + "\")");
    }
    return *parsed;
}

std::optional<Instant> JsonReader::optionalInstant(std::string_view key) const {
    auto text = optionalString(key);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = iso8601::parse(*text);
    if (!parsed) {
        fail(key, "is not an ISO 8601 instant (\"" + *text + "\")");
    }
    return parsed;
}

std::vector<std::string> JsonReader::strings(std::string_view key) const {
    const nlohmann::json& array = requiredArray(key);
    std::vector<std::string> items;
    items.reserve(array.size());
    for (const auto& element : array) {
        if (!element.is_string()) {
            fail(key, "must hold only strings");
        }
        items.push_back(element.get<std::string>());
    }
    return items;
}

} // namespace quorvel
