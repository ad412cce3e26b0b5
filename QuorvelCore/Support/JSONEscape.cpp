// The escapes of JSON strings, read and written.
#include "QuorvelCore/Support/JSONEscape.h"

#include "QuorvelCore/Support/HexDigit.h"
#include "QuorvelCore/Support/UnicodeText.h"

namespace quorvel::JSONEscape {

namespace {

/// The value of the hex digit at `at` and its length in bytes; a value of -1 for anything else.
std::pair<int, std::size_t> digitAt(std::string_view text, std::size_t at, Digits digits) {
    if (digits == Digits::fullWidthToo && text.size() - at >= 3 && text[at] == '\xEF') {
        // U+FF10..U+FF19, U+FF21..U+FF26 and U+FF41..U+FF46 stand for their ASCII forms.
        const auto second = static_cast<unsigned char>(text[at + 1]);
        const auto third = static_cast<unsigned char>(text[at + 2]);
        if (second == 0xBC && third >= 0x90 && third <= 0x99) {
            return {third - 0x90, 3};
        }
        if (second == 0xBC && third >= 0xA1 && third <= 0xA6) {
            return {third - 0xA1 + 10, 3};
        }
        if (second == 0xBD && third >= 0x81 && third <= 0x86) {
            return {third - 0x81 + 10, 3};
        }
    }
    return {hexDigitValue(text[at]), 1};
}

/// Four hex digits from `at`: the code unit, and `at` moved past them.
UnicodeEscape::Outcome readQuad(std::string_view text, std::size_t& at, Digits digits, char32_t& unit) {
    std::size_t end = at;
    unit = 0;
    bool malformed = false;
    for (int count = 0; count < 4; ++count) {
        if (end >= text.size()) {
            return UnicodeEscape::Outcome::truncated;
        }
        const auto [value, length] = digitAt(text, end, digits);
        malformed = malformed || value < 0;
        unit = unit * 16 + static_cast<char32_t>(value < 0 ? 0 : value);
        end += length;
    }
    if (malformed) {
        return UnicodeEscape::Outcome::malformed;
    }
    at = end;
    return UnicodeEscape::Outcome::scalar;
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::optional<char> escapedCharacter(char c) {
    switch (c) {
    case '"':
    case '\\':
    case '/':
        return c;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return std::nullopt;
    }
}

UnicodeEscape readUnicodeEscape(std::string_view text, Digits digits) {
    using Outcome = UnicodeEscape::Outcome;
    std::size_t at = 0;
    char32_t first = 0;
    if (const Outcome outcome = readQuad(text, at, digits, first); outcome != Outcome::scalar) {
        return {outcome, 0, at};
    }
    if (isLowSurrogate(first)) {
        return {Outcome::malformed, 0, at};
    }
    if (!isHighSurrogate(first)) {
        return {Outcome::scalar, first, at};
    }
    if (text.substr(at).starts_with("\\u")) {
        at += 2;
        char32_t second = 0;
        if (const Outcome outcome = readQuad(text, at, digits, second); outcome != Outcome::scalar) {
            return {outcome, 0, at};
        }
        if (isLowSurrogate(second)) {
            return {Outcome::scalar, 0x10000 + (first - 0xD800) * 0x400 + (second - 0xDC00), at};
        }
    }
    return {Outcome::malformed, 0, at};
}

bool appendDecoded(std::string_view body, std::string& out) {
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t backslash = body.find('\\', at);
        out.append(body.substr(at, backslash - at));
        if (backslash == std::string_view::npos) {
            break;
        }
        if (backslash + 1 == body.size()) {
            return false;
        }
        const char kind = body[backslash + 1];
        at = backslash + 2;
        if (kind == 'u') {
            const UnicodeEscape escape = readUnicodeEscape(body.substr(at));
            if (escape.outcome != UnicodeEscape::Outcome::scalar) {
                return false;
            }
            unicode::appendUtf8(out, escape.scalar);
            at += escape.length;
        } else if (const std::optional<char> character = escapedCharacter(kind)) {
            out.push_back(*character);
        } else {
            return false;
        }
    }
    return true;
}

std::string quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out.push_back(hex[(c >> 4) & 0x0F]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

} // namespace quorvel::JSONEscape
