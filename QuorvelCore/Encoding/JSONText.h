// An order-preserving JSON value that keeps its number texts, its parser and its printer.
#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel {

/// Why a text is not one JSON value. `what()` is the case's name ("truncated", "expectedComma", ...); the
/// byte offset where the parser stopped travels with it.
class JSONTextError : public Error {
public:
    enum class Case : std::uint8_t {
        truncated,
        trailingContent,
        expectedKey,
        expectedColon,
        expectedComma,
        badEscape,
        controlCharacterInString,
        unexpectedCharacter,
        /// Arrays and objects nested deeper than `JSONText::maxNestingDepth`.
        nestedTooDeeply,
    };

    /// Where in a text: both counted from 1, the column in characters.
    struct Position {
        std::size_t line = 1;
        std::size_t column = 1;
    };

    explicit JSONTextError(Case kind, std::size_t offset = 0);

    Case kind() const { return kind_; }
    /// The byte offset in the parsed text where the fault was found.
    std::size_t offset() const { return offset_; }
    static std::string_view name(Case kind);
    /// What is wrong, for a person: "a comma or a closing bracket is expected", ...
    static std::string_view description(Case kind);

    /// The line and column of `offset()` in `text`, the text that was parsed.
    Position position(std::string_view text) const;
    /// "line 3, column 7: " and the description, for `text`, the text that was parsed.
    std::string located(std::string_view text) const;

    bool operator==(const JSONTextError& other) const { return kind_ == other.kind_; }

private:
    Case kind_;
    std::size_t offset_;
};

/// A JSON value that keeps what somebody else wrote: the members of an object in the order they were read,
/// every number as the exact text that was read. Printed in one fixed layout, so a parsed and printed file
/// keeps its keys, their order and its numbers; only its whitespace changes.
///
/// Texts (keys, strings, number texts) compare under canonical equivalence: a precomposed letter equals its
/// decomposed form. Key look-ups use the same comparison.
class JSONText {
public:
    struct Member;
    using Array = std::vector<JSONText>;
    using Object = std::vector<Member>;

    enum class Kind : std::uint8_t { string, number, boolean, array, object, null };

    /// Arrays and objects nested deeper than this are refused by `parse` (`nestedTooDeeply`).
    static constexpr std::size_t maxNestingDepth = 128;

    /// Null.
    JSONText() = default;

    static JSONText string(std::string text) {
        return JSONText(Storage(std::in_place_index<0>, std::move(text)));
    }
    /// `text` is kept as written; it is not checked to be a number.
    static JSONText number(std::string text) {
        return JSONText(Storage(std::in_place_index<1>, Number{std::move(text)}));
    }
    static JSONText boolean(bool value) { return JSONText(Storage(std::in_place_index<2>, value)); }
    static JSONText array(Array elements = {}) {
        return JSONText(Storage(std::in_place_index<3>, std::move(elements)));
    }
    static JSONText object(Object members = {}) {
        return JSONText(Storage(std::in_place_index<4>, std::move(members)));
    }
    static JSONText null() { return JSONText(); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isObject() const { return kind() == Kind::object; }

    /// The payload of the matching kind; nothing (null) for any other kind.
    const std::string* stringValue() const { return std::get_if<0>(&storage_); }
    const std::string* numberText() const {
        const Number* number = std::get_if<1>(&storage_);
        return number != nullptr ? &number->text : nullptr;
    }
    std::optional<bool> boolValue() const {
        const bool* value = std::get_if<2>(&storage_);
        return value != nullptr ? std::optional<bool>(*value) : std::nullopt;
    }
    const Array* arrayValue() const { return std::get_if<3>(&storage_); }
    const Object* objectValue() const { return std::get_if<4>(&storage_); }

    /// The value of the first member whose key equals `key`; nothing when there is none or this is no object.
    const JSONText* child(std::string_view key) const;

    /// One JSON value, whitespace (space, tab, line feed, carriage return) around it allowed. Of two members
    /// of one object with equal keys, the later value replaces the earlier one at the earlier position.
    /// Throws `JSONTextError`; text that is not UTF-8 is `unexpectedCharacter`.
    static JSONText parse(std::string_view text);

    /// The value's text. Compact: no whitespace at all. Pretty: one item a line, indented two spaces a level
    /// below `level`, members written `"key": value`; empty containers print "[]" and "{}". No final line
    /// feed.
    std::string encoded(bool pretty, int level = 0) const;

    /// A copy with the member `key` set to `value`: the first member with an equal key takes the value (and
    /// `key`'s text) where it stands, else the member is appended. Nothing when this is no object.
    std::optional<JSONText> settingChild(std::string_view key, JSONText value) const;

    /// The JSON string literal of `text`: tab, line feed, carriage return, quote and backslash as short
    /// escapes, every other character below U+0020 as "\u" and four lower-case hexadecimal digits; "/" and
    /// every other character, non-ASCII included, as itself.
    static std::string quote(std::string_view text);

    /// Same kind and equal payloads: texts under canonical equivalence, containers element by element and
    /// member by member in order.
    bool operator==(const JSONText& other) const;

private:
    struct Number {
        std::string text;
    };
    using Storage = std::variant<std::string, Number, bool, Array, Object, std::monostate>;

    explicit JSONText(Storage storage)
        : storage_(std::move(storage)) {}

    void encode(std::string& out, bool pretty, int level) const;

    Storage storage_{std::in_place_index<5>};
};

struct JSONText::Member {
    std::string key;
    JSONText value;

    bool operator==(const Member& other) const;
};

/// Whether two texts are equal under canonical equivalence (the comparison of `JSONText`).
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace quorvel
