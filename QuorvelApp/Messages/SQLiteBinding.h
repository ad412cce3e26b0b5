#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace quorvel {

/// A value bound to a statement parameter: text or a 64-bit integer.
struct SQLiteBinding {
    std::variant<std::string, std::int64_t> value;

    static SQLiteBinding text(std::string text) { return {std::move(text)}; }
    static SQLiteBinding integer(std::int64_t number) { return {number}; }

    bool operator==(const SQLiteBinding&) const = default;
};

} // namespace quorvel
