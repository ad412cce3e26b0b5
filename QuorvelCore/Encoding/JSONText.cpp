/*
 * Turns JSON text into a value tree, prints it back, and compares and edits such trees. Parsing
 * first checks the entire text for UTF-8, then moves one cursor through it by recursive descent:
 * the routines for strings, numbers, arrays and objects start at the construct's first byte and
 * leave the cursor just after its last. The first fault throws with the cursor's offset, which can
 * later be turned into a line and column. Keys are matched under canonical equivalence in parsing,
 * look-up and editing alike.
 */
#include "QuorvelCore/Encoding/JSONText.h"

#include "QuorvelCore/Support/JSONEscape.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

namespace quorvel {

namespace {

// Indexed by the numeric value of `JSONTextError::Case`, as is the table below, so both must
// follow the enum's order: `expectedComma` is 4 and finds the fifth entry. A new case needs an
// entry in both, or its look-up reads past the end.
constexpr std::array<std::string_view, 9> kErrorNames{
    "truncated", "trailingContent",          "expectedKey",         "expectedColon",   "expectedComma",
    "badEscape", "controlCharacterInString", "unexpectedCharacter", "nestedTooDeeply",
};

constexpr std::array<std::string_view, 9> kErrorDescriptions{
    "the text ends before the value is complete",
    "more text follows the value",
    "a key in double quotes is expected",
    "a colon is expected",
    "a comma or a closing bracket is expected",
    "an escape that JSON does not have",
    "a control character inside a string",
    "a character that does not belong here",
    "the value is nested too deeply",
};

/// The offset of the first byte that does not begin a well-formed UTF-8 sequence; the size when none.
std::size_t firstInvalidUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the sequence's length: 0xC3 & 0xE0 is 0xC0, so two bytes. A stray
        // continuation byte such as 0x80 fits no pattern and gives 0.
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        // A sequence cut off by the end of the text is reported at its lead byte. The validator
        // then judges what the lead byte cannot show, such as a wrong continuation byte.
        if (length == 0 || at + length > text.size() || !unicode::isValidUtf8(text.substr(at, length))) {
            return at;
        }
        at += length;
    }
    return text.size();
}

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

/// The form a key is indexed by: its canonical composition.
std::string indexForm(const std::string& key) {
    // ASCII text is its own canonical composition, so the conversion can be skipped.
    return isAscii(key) ? key : unicode::composed(key);
}

/// Objects with more members than this index their keys while they are parsed, so that a large object is
/// not quadratic to read.
constexpr std::size_t kIndexedObjectSize = 16;

/// One forward pass over well-formed UTF-8, recursing once per nesting level.
class Parser {
public:
    explicit Parser(std::string_view text)
        : text_(text) {}

    JSONText document() {
        skipWhitespace();
        if (atEnd()) {
            fail(JSONTextError::Case::truncated);
        }
        // Depth counts the containers around a value: 0 out here, 1 for the elements of an
        // outermost array.
        JSONText result = value(0);
        skipWhitespace();
        if (!atEnd()) {
            fail(JSONTextError::Case::trailingContent);
        }
        return result;
    }

private:
    // Reports the cursor as the fault's offset, so a caller that wants to point at an earlier byte
    // must move `position_` back first, as `escape` does.
    [[noreturn]] void fail(JSONTextError::Case kind) const { throw JSONTextError(kind, position_); }

    bool atEnd() const { return position_ >= text_.size(); }
    // Reads without a bounds check; the caller must have ruled out `atEnd()`.
    char current() const { return text_[position_]; }

    void skipWhitespace() {
        while (!atEnd()) {
            const char c = current();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++position_;
        }
    }

    JSONText value(std::size_t depth) {
        skipWhitespace();
        if (atEnd()) {
            fail(JSONTextError::Case::truncated);
        }
        switch (current()) {
        case '"':
            return JSONText::string(string());
        case '[':
            return array(depth + 1);
        case '{':
            return object(depth + 1);
        case 't':
            literal("true");
            return JSONText::boolean(true);
        case 'f':
            literal("false");
            return JSONText::boolean(false);
        case 'n':
            literal("null");
            return JSONText::null();
        default:
            // Whatever opens no other kind is tried as a number, so a stray character fails in
            // `digits` as `unexpectedCharacter`. This is also how `[1,]` is refused: after the
            // comma a value is due, and the bracket at offset 3 is not a digit.
            return JSONText::number(number());
        }
    }

    // Text that ends inside the word counts as `unexpectedCharacter`, not `truncated`: `tru` fails
    // at offset 3. What follows the word is left to the caller, so a lone `truex` fails as
    // trailing content.
    void literal(std::string_view word) {
        for (char expected : word) {
            if (atEnd() || current() != expected) {
                fail(JSONTextError::Case::unexpectedCharacter);
            }
            ++position_;
        }
    }

    // Demands at least one digit, which is what refuses `-`, `1.` and `1e`.
    void digits() {
        if (atEnd() || current() < '0' || current() > '9') {
            fail(JSONTextError::Case::unexpectedCharacter);
        }
        while (!atEnd() && current() >= '0' && current() <= '9') {
            ++position_;
        }
    }

    // Moves the cursor over sign, digits, fraction and exponent and returns that slice
    // unconverted, so `1.50e+3` keeps its spelling and no numeric range or precision limits it.
    // `value` has already ruled out the end of the text.
    std::string number() {
        const std::size_t start = position_;
        if (current() == '-') {
            ++position_;
        }
        digits();
        if (!atEnd() && current() == '.') {
            ++position_;
            digits();
        }
        if (!atEnd() && (current() == 'e' || current() == 'E')) {
            ++position_;
            if (!atEnd() && (current() == '+' || current() == '-')) {
                ++position_;
            }
            digits();
        }
        return std::string(text_.substr(start, position_ - start));
    }

    std::string string() {
        ++position_; // the opening quote
        std::string out;
        for (;;) {
            if (atEnd()) {
                fail(JSONTextError::Case::truncated);
            }
            // Copy the run of plain characters at once.
            std::size_t run = position_;
            while (run < text_.size()) {
                // Bytes of a multi-byte character are all 0x80 or above, so none can pass for a
                // quote, backslash or control character. The unsigned cast matters: where `char`
                // is signed they would be negative and fall below 0x20.
                const auto c = static_cast<unsigned char>(text_[run]);
                if (c == '"' || c == '\\' || c < 0x20) {
                    break;
                }
                ++run;
            }
            out.append(text_.substr(position_, run - position_));
            position_ = run;
            if (atEnd()) {
                fail(JSONTextError::Case::truncated);
            }
            const char c = current();
            if (c == '"') {
                ++position_;
                return out;
            }
            // The run ended at a quote, a backslash or a control character; with the quote dealt
            // with, anything but a backslash is a control character.
            if (c != '\\') {
                fail(JSONTextError::Case::controlCharacterInString);
            }
            ++position_;
            escape(out);
        }
    }

    // Starts just after the backslash, appends what the escape stands for to `out` and leaves the
    // cursor behind the escape.
    void escape(std::string& out) {
        if (atEnd()) {
            fail(JSONTextError::Case::truncated);
        }
        const char c = current();
        ++position_;
        if (c == 'u') {
            const JSONEscape::UnicodeEscape escape =
                JSONEscape::readUnicodeEscape(text_.substr(position_), JSONEscape::Digits::fullWidthToo);
            position_ += escape.length;
            switch (escape.outcome) {
            case JSONEscape::UnicodeEscape::Outcome::scalar:
                unicode::appendUtf8(out, escape.scalar);
                return;
            case JSONEscape::UnicodeEscape::Outcome::truncated:
                // `fail` does not return, so this case cannot run on into the next.
                fail(JSONTextError::Case::truncated);
            case JSONEscape::UnicodeEscape::Outcome::malformed:
                fail(JSONTextError::Case::badEscape);
            }
        }
        if (const std::optional<char> character = JSONEscape::escapedCharacter(c)) {
            out.push_back(*character);
            return;
        }
        // For `\q` at offsets 5 and 6 the cursor stands at 7 here, and the fault is reported at 5.
        position_ -= 2; // at the backslash
        fail(JSONTextError::Case::badEscape);
    }

    JSONText array(std::size_t depth) {
        // Checked before anything inside is read, which bounds the recursion and so the stack: 128
        // nested brackets pass, and the 129th fails at its own offset.
        if (depth > JSONText::maxNestingDepth) {
            fail(JSONTextError::Case::nestedTooDeeply);
        }
        ++position_;
        JSONText::Array elements;
        skipWhitespace();
        // The empty array must leave here, because the loop below demands a value before it looks
        // for a bracket. If the text ends after `[`, that demand reports `truncated`.
        if (!atEnd() && current() == ']') {
            ++position_;
            return JSONText::array(std::move(elements));
        }
        for (;;) {
            elements.push_back(value(depth));
            skipWhitespace();
            if (!atEnd() && current() == ',') {
                ++position_;
                continue;
            }
            skipWhitespace();
            // A missing comma and an early end share this error: `[1 2]` stops at offset 3 and
            // `[1` at offset 2.
            if (atEnd() || current() != ']') {
                fail(JSONTextError::Case::expectedComma);
            }
            ++position_;
            return JSONText::array(std::move(elements));
        }
    }

    JSONText object(std::size_t depth) {
        if (depth > JSONText::maxNestingDepth) {
            fail(JSONTextError::Case::nestedTooDeeply);
        }
        ++position_;
        JSONText::Object members;
        // Stays empty, and costs no key copies, until `add` meets an object that already holds
        // `kIndexedObjectSize` members.
        std::unordered_map<std::string, std::size_t> index;
        skipWhitespace();
        if (!atEnd() && current() == '}') {
            ++position_;
            return JSONText::object(std::move(members));
        }
        if (atEnd() || current() != '"') {
            fail(JSONTextError::Case::expectedKey);
        }
        for (;;) {
            std::string key = string();
            skipWhitespace();
            if (atEnd() || current() != ':') {
                fail(JSONTextError::Case::expectedColon);
            }
            ++position_;
            JSONText member = value(depth);
            add(members, index, std::move(key), std::move(member));
            skipWhitespace();
            if (!atEnd() && current() == ',') {
                ++position_;
                skipWhitespace();
                // Requiring a quote after each comma keeps the precondition of `string` and
                // refuses a trailing comma: `{"a":1,}` fails at offset 7, on the brace.
                if (atEnd() || current() != '"') {
                    fail(JSONTextError::Case::expectedKey);
                }
                continue;
            }
            skipWhitespace();
            if (atEnd() || current() != '}') {
                fail(JSONTextError::Case::expectedComma);
            }
            ++position_;
            return JSONText::object(std::move(members));
        }
    }

    /// Appends the member, or lets it replace an earlier one with an equal key in place.
    static void add(JSONText::Object& members, std::unordered_map<std::string, std::size_t>& index,
                    std::string key, JSONText value) {
        std::optional<std::size_t> found;
        if (members.size() < kIndexedObjectSize) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (canonicallyEqual(members[i].key, key)) {
                    found = i;
                    break;
                }
            }
        } else {
            // An empty index means that this is the first key to arrive with 16 members stored, so
            // those are entered first, each with its position.
            if (index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i) {
                    index.emplace(indexForm(members[i].key), i);
                }
            }
            // The position offered is the one the member gets if it is appended. For a known key
            // `emplace` leaves the old entry alone, and its position still holds because members
            // are replaced in place and never moved or removed.
            const auto [entry, inserted] = index.emplace(indexForm(key), members.size());
            if (!inserted) {
                found = entry->second;
            }
        }
        if (found) {
            // The key is replaced along with the value, so the later spelling wins.
            // `{"a":1,"b":2,"a":3}` becomes `a` = 3, then `b` = 2.
            members[*found] = JSONText::Member{std::move(key), std::move(value)};
        } else {
            members.push_back(JSONText::Member{std::move(key), std::move(value)});
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

} // namespace

JSONTextError::JSONTextError(Case kind, std::size_t offset)
    : Error(std::string(name(kind)))
    , kind_(kind)
    , offset_(offset) {}

std::string_view JSONTextError::name(Case kind) {
    return kErrorNames[static_cast<std::size_t>(kind)];
}

std::string_view JSONTextError::description(Case kind) {
    return kErrorDescriptions[static_cast<std::size_t>(kind)];
}

JSONTextError::Position JSONTextError::position(std::string_view text) const {
    Position position;
    const std::size_t end = std::min(offset_, text.size());
    for (std::size_t at = 0; at < end; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            // Continuation bytes are passed over, so a character counts once however long it is:
            // in `éx`, three bytes, offset 3 is column 3. A carriage return counts as a character.
            ++position.column;
        }
    }
    return position;
}

std::string JSONTextError::located(std::string_view text) const {
    const Position at = position(text);
    return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " +
           std::string(description(kind_));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Two different ASCII texts cannot be equivalent. When only one is ASCII the full comparison
    // is still needed, since a few other characters decompose to ASCII: U+212A, the Kelvin sign,
    // equals `K`.
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return unicode::compareText(a, b) == 0;
}

// Walks the members in order on each call, as the parser's index is not kept. The result points
// into this value's storage, so it must not be used after the value is destroyed or assigned to.
const JSONText* JSONText::child(std::string_view key) const {
    const Object* members = objectValue();
    if (members == nullptr) {
        return nullptr;
    }
    for (const Member& member : *members) {
        if (canonicallyEqual(member.key, key)) {
            return &member.value;
        }
    }
    return nullptr;
}

JSONText JSONText::parse(std::string_view text) {
    // Checking first lets the parser take bytes from 0x80 up as plain string content. The slower
    // search for the exact offset runs only once the text has failed.
    if (!unicode::isValidUtf8(text)) {
        throw JSONTextError(JSONTextError::Case::unexpectedCharacter, firstInvalidUtf8(text));
    }
    return Parser(text).document();
}

std::string JSONText::encoded(bool pretty, int level) const {
    std::string out;
    encode(out, pretty, level);
    return out;
}

// Appends to one shared buffer, so nested values are not built as separate strings. `level`
// belongs to the line this value starts on: at level 1, items are indented by 4 spaces and the
// closing bracket by 2.
void JSONText::encode(std::string& out, bool pretty, int level) const {
    const auto newLineAt = [&](int indent) {
        out.push_back('\n');
        // A negative indent would turn into an enormous count in this cast, so `level` must not be
        // negative when printing pretty.
        out.append(static_cast<std::size_t>(indent) * 2, ' ');
    };
    switch (kind()) {
    case Kind::string:
        // The accessor that matches `kind()` does not return null, so the payloads are
        // dereferenced unchecked here and below. This rests on `Kind` listing its cases in the
        // order of the alternatives of `Storage`.
        out += quote(*stringValue());
        return;
    case Kind::number:
        // Written as stored; text handed to `JSONText::number` that is no number ends up in the
        // output unchanged.
        out += *numberText();
        return;
    case Kind::boolean:
        out += *boolValue() ? "true" : "false";
        return;
    case Kind::null:
        out += "null";
        return;
    case Kind::array: {
        const Array& elements = *arrayValue();
        // Leaving early keeps the pretty form from putting a line break between the two brackets.
        if (elements.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            if (pretty) {
                newLineAt(level + 1);
            }
            elements[i].encode(out, pretty, level + 1);
        }
        if (pretty) {
            newLineAt(level);
        }
        out.push_back(']');
        return;
    }
    case Kind::object: {
        const Object& members = *objectValue();
        if (members.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0) {
                out.push_back(',');
            }
            if (pretty) {
                newLineAt(level + 1);
            }
            out += quote(members[i].key);
            out += pretty ? ": " : ":";
            members[i].value.encode(out, pretty, level + 1);
        }
        if (pretty) {
            newLineAt(level);
        }
        out.push_back('}');
        return;
    }
    }
}

std::optional<JSONText> JSONText::settingChild(std::string_view key, JSONText value) const {
    const Object* members = objectValue();
    if (members == nullptr) {
        return std::nullopt;
    }
    // Copies the whole tree below this object, so the original stays as it was and the cost grows
    // with its full size.
    Object copy = *members;
    for (Member& member : copy) {
        if (canonicallyEqual(member.key, key)) {
            member = Member{std::string(key), std::move(value)};
            // The loop must end here: `value` has been moved from, and a second match would
            // receive an emptied one.
            return JSONText::object(std::move(copy));
        }
    }
    copy.push_back(Member{std::string(key), std::move(value)});
    return JSONText::object(std::move(copy));
}

std::string JSONText::quote(std::string_view text) {
    return JSONEscape::quoted(text);
}

bool JSONText::operator==(const JSONText& other) const {
    if (kind() != other.kind()) {
        return false;
    }
    switch (kind()) {
    case Kind::string:
        return canonicallyEqual(*stringValue(), *other.stringValue());
    case Kind::number:
        // Numbers compare as written, not by amount, so `1` and `1.0` differ.
        return canonicallyEqual(*numberText(), *other.numberText());
    case Kind::boolean:
        return *boolValue() == *other.boolValue();
    case Kind::array:
        return *arrayValue() == *other.arrayValue();
    case Kind::object:
        // Compares position by position, so the same members in another order make the objects
        // unequal.
        return *objectValue() == *other.objectValue();
    case Kind::null:
        return true;
    }
    return false;
}

// Called for each pair by the vector comparison of two objects; comparing `value` leads back into
// `JSONText::operator==` for nested containers.
bool JSONText::Member::operator==(const Member& other) const {
    return canonicallyEqual(key, other.key) && value == other.value;
}

} // namespace quorvel
