/*
 * Turns stored values into typed reads. Each read hands its key and the kind it expects to the
 * virtual valueForReading, which by default just asks objectForKey, and then picks the fitting
 * alternative out of the variant. Booleans and integers stand in for each other, while texts,
 * bytes and lists must match exactly. No state is kept here, so thread safety rests on the
 * implementation's overrides.
 */
#include "Platform/UserDefaults/UserDefaults.h"

namespace quorvel::platform {

std::optional<UserDefaults::Value> UserDefaults::valueForReading(std::string_view key, Kind) const {
    return objectForKey(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    return storedBoolForKey(key).value_or(false);
}

std::optional<bool> UserDefaults::storedBoolForKey(std::string_view key) const {
    const std::optional<Value> value = valueForReading(key, Kind::boolean);
    if (!value) {
        return std::nullopt;
    }
    if (const bool* flag = std::get_if<bool>(&*value)) {
        return *flag;
    }
    // Any integer but 0 counts as true, so -1 reads as true.
    if (const std::int64_t* number = std::get_if<std::int64_t>(&*value)) {
        return *number != 0;
    }
    // A value of another kind gives false, not nothing: a stored text "yes" is thereby told apart
    // from an absent key.
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const std::optional<Value> value = valueForReading(key, Kind::integer);
    if (!value) {
        return 0;
    }
    if (const std::int64_t* number = std::get_if<std::int64_t>(&*value)) {
        return *number;
    }
    if (const bool* flag = std::get_if<bool>(&*value)) {
        return *flag ? 1 : 0;
    }
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    std::optional<Value> value = valueForReading(key, Kind::text);
    if (value) {
        if (std::string* text = std::get_if<std::string>(&*value)) {
            // The variant is this call's own copy, so the text can be moved out without touching
            // the store.
            return std::move(*text);
        }
    }
    return std::nullopt;
}

std::optional<UserDefaults::Bytes> UserDefaults::dataForKey(std::string_view key) const {
    std::optional<Value> value = valueForReading(key, Kind::bytes);
    if (value) {
        if (Bytes* bytes = std::get_if<Bytes>(&*value)) {
            return std::move(*bytes);
        }
    }
    return std::nullopt;
}

std::optional<UserDefaults::StringList> UserDefaults::stringListForKey(std::string_view key) const {
    std::optional<Value> value = valueForReading(key, Kind::textList);
    if (value) {
        if (StringList* list = std::get_if<StringList>(&*value)) {
            return std::move(*list);
        }
    }
    return std::nullopt;
}

} // namespace quorvel::platform
