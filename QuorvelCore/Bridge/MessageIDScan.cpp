#include "QuorvelCore/Bridge/MessageIDScan.h"

#include "QuorvelCore/Support/HexDigit.h"

#include <charconv>
#include <iterator>
#include <utility>

namespace quorvel::MessageIDScan {

namespace {

/// How a step of the scan ended: past what it read, at the end of the bytes, or at something that is not
/// JSON.
enum class Step : std::uint8_t { done, ranOut, malformed };

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// The scan's position in the bytes.
class Cursor {
public:
    explicit Cursor(std::string_view bytes)
        : at_(bytes.data())
        , end_(bytes.data() + bytes.size()) {}

    bool atEnd() const { return at_ == end_; }
    char next() const { return *at_; }
    const char* position() const { return at_; }
    void advance() { ++at_; }

    void skipSpace() {
        while (at_ != end_ && isSpace(*at_)) {
            ++at_;
        }
    }

    /// At a quote: moves past the string's closing quote.
    Step skipString() {
        ++at_;
        while (at_ != end_) {
            const char c = *at_;
            if (c == '"') {
                ++at_;
                return Step::done;
            }
            if (c == '\\') {
                if (end_ - at_ < 2) {
                    at_ = end_;
                    return Step::ranOut;
                }
                at_ += 2;
                continue;
            }
            ++at_;
        }
        return Step::ranOut;
    }

    /// Moves past one value of any kind, counting brackets and skipping strings, decoding nothing.
    Step skipValue() {
        if (at_ == end_) {
            return Step::ranOut;
        }
        const char first = *at_;
        if (first == '"') {
            return skipString();
        }
        if (first == '{' || first == '[') {
            std::size_t depth = 0;
            while (at_ != end_) {
                const char c = *at_;
                if (c == '"') {
                    if (skipString() == Step::ranOut) {
                        return Step::ranOut;
                    }
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        ++at_;
                        return Step::done;
                    }
                }
                ++at_;
            }
            return Step::ranOut;
        }
        if (first == '}' || first == ']' || first == ',' || first == ':') {
            return Step::malformed;
        }
        while (at_ != end_ && !isSpace(*at_) && *at_ != ',' && *at_ != '}' && *at_ != ']') {
            ++at_;
        }
        // A number or literal that reaches the end of the bytes may go on past them.
        return at_ == end_ ? Step::ranOut : Step::done;
    }

private:
    const char* at_;
    const char* end_;
};

/// The four hex digits at `text`, or -1.
long codeUnit(std::string_view text) {
    if (text.size() < 4) {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

void appendUTF8(std::string& out, unsigned long scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

/// The value of a string's body (between its quotes) with its escapes decoded; false for a bad escape or a
/// lone surrogate, which the application refuses too.
bool decodeString(std::string_view body, std::string& out) {
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == body.size()) {
            return false;
        }
        switch (body[i]) {
        case '"':
        case '\\':
        case '/':
            out += body[i];
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            const long unit = codeUnit(body.substr(i + 1));
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                return false;
            }
            i += 4;
            if (unit < 0xD800 || unit > 0xDBFF) {
                appendUTF8(out, static_cast<unsigned long>(unit));
                break;
            }
            const std::string_view rest = body.substr(i + 1);
            const long low = rest.starts_with("\\u") ? codeUnit(rest.substr(2)) : -1;
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            i += 6;
            appendUTF8(out, 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                                (static_cast<unsigned long>(low) - 0xDC00));
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

/// The key of an id token: a string, or an integer in JSON's grammar that fits 64 signed bits.
bool idKey(std::string_view token, std::string& key) {
    if (token.front() == '"') {
        const std::string_view body = token.substr(1, token.size() - 2);
        key = "s";
        if (body.find('\\') == std::string_view::npos) {
            key += body;
            return true;
        }
        return decodeString(body, key);
    }
    const std::string_view digits = token.starts_with('-') ? token.substr(1) : token;
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) {
        return false;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (error != std::errc() || end != token.data() + token.size()) {
        return false;
    }
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    key = "n";
    key.append(text, written.ptr);
    return true;
}

/// One object's findings.
struct ObjectScan {
    Step step = Step::done;
    bool closed = false; // its closing brace was read
    bool hasID = false;  // it has an "id" member of a pairable kind
    bool hasMethod = false;
    bool hasReply = false; // it has "result" or "error"
    Found found;

    /// Whether the kind is known: a pairable id and a member that tells a call from an answer.
    bool decided() const { return hasID && (hasMethod || hasReply); }

    /// The finding, when its kind is known from what was read.
    bool finding() const { return hasID && (hasMethod || hasReply || closed); }
};

/// At an object's brace: reads its members, each value skipped but the id's. `stopEarly`: return as soon
/// as the kind is known, leaving the rest unread.
ObjectScan scanObject(Cursor& cursor, bool stopEarly) {
    ObjectScan scan;
    bool sawID = false;
    cursor.advance();
    cursor.skipSpace();
    if (!cursor.atEnd() && cursor.next() == '}') {
        cursor.advance();
        scan.closed = true;
        return scan;
    }
    for (;;) {
        cursor.skipSpace();
        if (cursor.atEnd()) {
            scan.step = Step::ranOut;
            return scan;
        }
        if (cursor.next() != '"') {
            scan.step = Step::malformed;
            return scan;
        }
        const char* keyStart = cursor.position() + 1;
        if (cursor.skipString() == Step::ranOut) {
            scan.step = Step::ranOut;
            return scan;
        }
        const std::string_view key(keyStart, static_cast<std::size_t>(cursor.position() - 1 - keyStart));
        cursor.skipSpace();
        if (cursor.atEnd()) {
            scan.step = Step::ranOut;
            return scan;
        }
        if (cursor.next() != ':') {
            scan.step = Step::malformed;
            return scan;
        }
        cursor.advance();
        // The kind is told by the key alone: a large result need not be skipped to know it.
        if (key == "method") {
            scan.hasMethod = true;
        } else if (key == "result" || key == "error") {
            scan.hasReply = true;
        }
        if (stopEarly && scan.decided()) {
            return scan;
        }
        cursor.skipSpace();
        const char* valueStart = cursor.position();
        const Step step = cursor.skipValue();
        if (step != Step::done) {
            scan.step = step;
            return scan;
        }
        if (key == "id" && !sawID) {
            sawID = true;
            const std::string_view token(valueStart,
                                         static_cast<std::size_t>(cursor.position() - valueStart));
            if ((token.front() == '"' || token.front() == '-' ||
                 (token.front() >= '0' && token.front() <= '9')) &&
                idKey(token, scan.found.key)) {
                scan.hasID = true;
                scan.found.text = token;
            }
        }
        if (stopEarly && scan.decided()) {
            return scan;
        }
        cursor.skipSpace();
        if (cursor.atEnd()) {
            scan.step = Step::ranOut;
            return scan;
        }
        if (cursor.next() == '}') {
            cursor.advance();
            scan.closed = true;
            return scan;
        }
        if (cursor.next() != ',') {
            scan.step = Step::malformed;
            return scan;
        }
        cursor.advance();
    }
}

void add(ObjectScan& scan, std::vector<Found>& found) {
    scan.found.kind = scan.hasMethod ? Found::Kind::call : Found::Kind::answer;
    found.push_back(std::move(scan.found));
}

/// After a batch's bracket: each member object in turn. Members read whole are kept even when the bytes run
/// out after them (a batch longer than the scan); a malformed batch gives nothing.
bool scanBatch(Cursor& cursor, bool whole, std::vector<Found>& found) {
    std::vector<Found> members;
    cursor.advance();
    Step step = Step::done;
    for (;;) {
        cursor.skipSpace();
        if (cursor.atEnd()) {
            step = Step::ranOut;
            break;
        }
        if (cursor.next() == ']') {
            break;
        }
        if (cursor.next() == '{') {
            ObjectScan member = scanObject(cursor, false);
            step = member.step;
            if (step != Step::done) {
                break;
            }
            if (member.finding()) {
                add(member, members);
            }
        } else if (step = cursor.skipValue(); step != Step::done) {
            break;
        }
        cursor.skipSpace();
        if (cursor.atEnd()) {
            step = Step::ranOut;
            break;
        }
        if (cursor.next() == ']') {
            break;
        }
        if (cursor.next() != ',') {
            step = Step::malformed;
            break;
        }
        cursor.advance();
    }
    if (step == Step::ranOut && !whole) {
        return false;
    }
    if (step != Step::malformed) {
        found.insert(found.end(), std::make_move_iterator(members.begin()),
                     std::make_move_iterator(members.end()));
    }
    return true;
}

} // namespace

bool scan(std::string_view bytes, bool whole, std::vector<Found>& found) {
    Cursor cursor(bytes.substr(0, scanLimit));
    cursor.skipSpace();
    if (cursor.atEnd()) {
        return whole;
    }
    if (cursor.next() == '[') {
        return scanBatch(cursor, whole, found);
    }
    if (cursor.next() != '{') {
        return true;
    }
    ObjectScan object = scanObject(cursor, true);
    if (object.step == Step::ranOut && !whole && !object.decided()) {
        return false;
    }
    if (object.step != Step::malformed && object.finding()) {
        add(object, found);
    }
    return true;
}

} // namespace quorvel::MessageIDScan
