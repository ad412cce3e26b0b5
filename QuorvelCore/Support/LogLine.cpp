#include "QuorvelCore/Support/LogLine.h"

#include "QuorvelCore/Support/HexDigit.h"

#include <algorithm>

namespace quorvel::LogLine {
namespace {

bool needsQuotes(std::string_view value) {
    if (value.empty()) {
        return true;
    }
    for (unsigned char c : value) {
        if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7F) {
            return true;
        }
    }
    return false;
}

void appendValue(std::string& out, std::string_view value) {
    if (!needsQuotes(value)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : value) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out.append("\\x");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// Where the fields of a line's text begin: the first " key=" after its message, else its end.
std::size_t firstField(std::string_view text) {
    for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() &&
               ((text[end] >= 'a' && text[end] <= 'z') || (text[end] >= 'A' && text[end] <= 'Z'))) {
            ++end;
        }
        if (end > at + 1 && end < text.size() && text[end] == '=') {
            return at;
        }
    }
    return text.size();
}

// Reads a quoted value from just past its opening quote, undoing `appendValue`'s escapes; `at` ends past the
// closing quote.
std::string unquoted(std::string_view text, std::size_t& at) {
    std::string value;
    for (; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            value.push_back(text[at]);
            continue;
        }
        const char escaped = text[++at];
        switch (escaped) {
        case 'n':
            value.push_back('\n');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'x':
            if (at + 2 < text.size() && hexDigitValue(text[at + 1]) >= 0 &&
                hexDigitValue(text[at + 2]) >= 0) {
                value.push_back(
                    static_cast<char>(hexDigitValue(text[at + 1]) * 16 + hexDigitValue(text[at + 2])));
                at += 2;
                break;
            }
            value.push_back(escaped);
            break;
        default:
            value.push_back(escaped);
        }
    }
    if (at < text.size()) {
        ++at;
    }
    return value;
}

} // namespace

std::string format(std::string_view message, const LogMetadata& metadata) {
    std::string line(message);
    for (const auto& [key, value] : metadata) {
        line.push_back(' ');
        line.append(key);
        line.push_back('=');
        appendValue(line, value);
    }
    return line;
}

std::optional<std::string> Read::field(std::string_view key) const {
    for (const auto& [name, value] : fields) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<Read> read(std::string_view line) {
    // "<time> <label> <level>: <text>": the level follows the first two words.
    const std::size_t label = line.find(' ');
    const std::size_t level = label == std::string_view::npos ? label : line.find(' ', label + 1);
    if (level == std::string_view::npos) {
        return std::nullopt;
    }
    Read read;
    read.label = std::string(line.substr(label + 1, level - label - 1));
    std::string_view rest = line.substr(level + 1);
    if (rest.starts_with("info: ")) {
        read.level = Level::info;
    } else if (rest.starts_with("error: ")) {
        read.level = Level::error;
    } else {
        return std::nullopt;
    }
    const std::string_view text = rest.substr(rest.find(' '));
    const std::size_t fieldsAt = firstField(text);
    read.message = std::string(text.substr(1, fieldsAt == 0 ? 0 : fieldsAt - 1));
    // Fields are walked from the start: a quoted value may hold what looks like another field.
    for (std::size_t at = fieldsAt; at < text.size();) {
        const std::size_t equals = text.find('=', at + 1);
        if (equals == std::string_view::npos) {
            break;
        }
        std::string key(text.substr(at + 1, equals - at - 1));
        std::size_t next = equals + 1;
        std::string value;
        if (next < text.size() && text[next] == '"') {
            ++next;
            value = unquoted(text, next);
        } else {
            const std::size_t end = std::min(text.find(' ', next), text.size());
            value = std::string(text.substr(next, end - next));
            next = end;
        }
        read.fields.emplace_back(std::move(key), std::move(value));
        at = next;
    }
    return read;
}

} // namespace quorvel::LogLine
