/*
 * Scans JSON lines byte by byte and reports the calls, answers, cancellations and refusals they
 * hold, without building a tree. feed drives step, a state machine over a stack of open brackets.
 * A key that counts sets slot_, startValue turns the slot into a capture, and valueDone hands the
 * captured text over to message_. When a message's object closes, endMessage judges message_ and
 * may add to found_. What was found waits for finish, because a later syntax error can still
 * change what the line as a whole reports.
 */
#include "QuorvelCore/Bridge/MessageIDScan.h"

#include "QuorvelCore/Support/HexDigit.h"
#include "QuorvelCore/Support/JSONEscape.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

namespace quorvel::MessageIDScan {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The key of an id as written: a string of well-formed text, or an integer in JSON's grammar that fits 64
/// signed bits. A string holding a byte that is not UTF-8 (or half of a surrogate pair alone) is no id the
/// application answers under.
bool idKey(std::string_view token, std::string& key) {
    if (token.size() >= 2 && token.front() == '"') {
        // The leading letter keeps the string "7" (s7) apart from the number 7 (n7).
        key = "s";
        return JSONEscape::appendDecoded(token.substr(1, token.size() - 2), key) &&
               unicode::isValidUtf8(std::string_view(key).substr(1));
    }
    if (token.empty() || !(token.front() == '-' || isDigit(token.front()))) {
        return false;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (error != std::errc() || end != token.data() + token.size()) {
        return false; // a fraction, an exponent, or beyond 64 bits
    }
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters. Writing the number
    // afresh gives one key for each value, so -0 and 0 both become n0.
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    key = "n";
    key.append(text, written.ptr);
    return true;
}

/// The decoded value of a string written with its quotes, decoded into `room` when it has escapes; nothing
/// for anything else.
std::optional<std::string_view> stringValue(std::string_view token, std::string& room) {
    if (token.size() < 2 || token.front() != '"') {
        return std::nullopt;
    }
    const std::string_view body = token.substr(1, token.size() - 2);
    // Without escapes the view points into `token`, otherwise into `room`, so the caller must keep
    // both alive while it uses the result.
    if (body.find('\\') == std::string_view::npos) {
        return body;
    }
    room.clear();
    if (!JSONEscape::appendDecoded(body, room)) {
        return std::nullopt;
    }
    return std::string_view(room);
}

/// Whether a number as written is an integer that fits 32 signed bits, as an error's code must be.
bool fits32(std::string_view token) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    // The whole token must be consumed, so 1.0 and 1e3 fail although their values are whole.
    return !token.empty() && error == std::errc() && end == token.data() + token.size();
}

/// How much of a value the scanner keeps when it only compares it with short words ("2.0", a method name,
/// a protocol version): each of their characters written as an escape, and the quotes.
constexpr std::size_t shortValueLimit = 6 * 24 + 2;
/// How much of an application's error message the scanner keeps for the bridge: its words about a
/// connection are far shorter.
constexpr std::size_t errorMessageLimit = 4096;

} // namespace

bool negotiatesBatches(std::string_view requested) {
    // The versions the application supports that have batches; any other version it is asked for, it
    // negotiates one without them.
    return requested == "2025-03-26" || requested == "2024-11-05";
}

// Reverses idKey: s7 gives "7" with its quotes and n7 gives 7. A string is escaped afresh, so its
// spelling may differ from what was received while a valid value stays the same. The key must hold
// at least its prefix letter, since substr(1) throws on an empty view.
std::string idJSON(std::string_view key) {
    if (key.starts_with('s')) {
        const std::string_view value = key.substr(1);
        return JSONEscape::quoted(unicode::isValidUtf8(value) ? std::string(value)
                                                              : unicode::repairedUtf8(value));
    }
    return std::string(key.substr(1));
}

// Also runs as each message's object opens, so a member of a batch cannot inherit fields from the
// member before it.
void Scanner::Message::clear() {
    id = jsonrpc = method = params = error = requestId = protocolVersion = code = errorMessage =
        Shape::absent;
    hasResult = hasError = idRead = versionRight = versionHasBatches = codeFits = false;
    name = Method::other;
    idText.clear();
    requestText.clear();
    errorText.clear();
}

// A line may be split between calls at any byte, even inside an escape or a number, because all
// progress is kept in the scanner's fields.
void Scanner::feed(std::string_view bytes) {
    length_ += bytes.size();
    // Only the assistant's lines are bounded, and exactly lineLimit bytes still pass. The length
    // is counted even when scanning has stopped, and finish uses it to tell an empty line.
    if (lines_ == Lines::assistant && length_ > lineLimit) {
        fail();
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // A byte-order mark at the very start of the line is skipped; a start of one that goes wrong is no JSON.
    while (start_ != Start::done && at != end && state_ != State::failed) {
        const auto c = static_cast<unsigned char>(*at);
        // start_ doubles as the index of the next expected mark byte, so its enumerators must
        // follow the mark's bytes. A first byte that differs is not consumed and goes on to the
        // JSON loop below.
        const auto expected = static_cast<unsigned char>(byteOrderMark[static_cast<std::size_t>(start_)]);
        if (c == expected) {
            start_ = static_cast<Start>(static_cast<std::uint8_t>(start_) + 1);
            ++at;
        } else if (start_ == Start::fresh) {
            start_ = Start::done;
        } else {
            fail();
        }
    }
    // After a failure or once settled, the rest of the line is skipped without a check of its
    // syntax.
    while (at != end && state_ != State::failed && state_ != State::settled) {
        if (state_ == State::string) {
            // A string's plain run at once.
            const char* const run = at;
            // The run stops before a quote, a backslash or a control byte, which step then
            // handles. Keys and values both pass here, as keep chooses the buffer.
            while (at != end) {
                const auto c = static_cast<unsigned char>(*at);
                if (c < 0x20 || c == '"' || c == '\\') {
                    break;
                }
                ++at;
            }
            keep(std::string_view(run, static_cast<std::size_t>(at - run)));
            if (at == end) {
                break;
            }
        }
        if (step(*at)) {
            ++at;
        }
    }
}

// Moves the machine on by one byte. False means that the byte was not consumed: the state has
// changed and the same byte must be offered again. In {"id":7} the closing brace first ends the
// number and is then read a second time to close the object.
bool Scanner::step(char c) {
    switch (state_) {
    case State::value:
        return isSpace(c) || startValue(c);
    // Entered only right after an opening bracket, which is why [] passes and [1,] fails: after a
    // comma the state is value, where a closing bracket starts no value. keyOrClose and key divide
    // objects in the same way.
    case State::valueOrClose:
        if (isSpace(c)) {
            return true;
        }
        return c == ']' ? close(c) : startValue(c);
    case State::keyOrClose:
        if (c == '}') {
            return close(c);
        }
        [[fallthrough]];
    case State::key:
        if (c == '"') {
            beginString(true);
        } else if (!isSpace(c)) {
            fail();
        }
        return true;
    case State::colon:
        if (c == ':') {
            state_ = State::value;
        } else if (!isSpace(c)) {
            fail();
        }
        return true;
    case State::afterValue:
        if (c == ',') {
            // depth_ is at least 1 here, since valueDone chooses the end state at depth 0.
            state_ = open_[depth_ - 1] == '{' ? State::key : State::value;
        } else if (c == '}' || c == ']') {
            return close(c);
        } else if (!isSpace(c)) {
            fail();
        }
        return true;
    case State::end:
        if (!isSpace(c)) {
            fail();
        }
        return true;
    case State::string:
        return stringByte(static_cast<unsigned char>(c));
    case State::escape:
        // Escapes are kept as written; decoding waits until the whole string is there.
        keep(c);
        if (c == 'u') {
            state_ = State::hex;
            hexCount_ = 0;
            unit_ = 0;
        } else if (JSONEscape::escapedCharacter(c)) {
            state_ = State::string;
        } else {
            fail();
        }
        return true;
    case State::hex:
    case State::lowHex: {
        keep(c);
        const int digit = hexDigitValue(c);
        if (digit < 0) {
            fail();
            return true;
        }
        // Four digits make one UTF-16 unit. D83D is a high half, so a backslash is awaited next,
        // while 0041 returns to the plain string. A unit read in lowHex that is itself a high half
        // waits for a partner in its turn.
        unit_ = unit_ * 16 + static_cast<char32_t>(digit);
        if (++hexCount_ < 4) {
            return true;
        }
        // Half of a surrogate pair without its other half is text the application reads (and refuses where
        // it is used), as any other: a high half waits for its low one, which may not come.
        const bool high = unit_ >= 0xD800 && unit_ <= 0xDBFF;
        state_ = high ? State::lowBackslash : State::string;
        return true;
    }
    case State::lowBackslash:
        if (c != '\\') {
            state_ = State::string; // a high half alone: `c` is read as the string's
            return false;
        }
        keep(c);
        state_ = State::lowU;
        return true;
    case State::lowU:
        // The backslash has been kept already, so the escape state needs only this letter, offered
        // again.
        if (c != 'u') {
            state_ = State::escape; // another escape after a high half alone
            return false;
        }
        keep(c);
        state_ = State::lowHex;
        hexCount_ = 0;
        unit_ = 0;
        return true;
    case State::number:
        return numberByte(c);
    case State::literal:
        if (c != literal_[literalAt_]) {
            fail();
            return true;
        }
        keep(c);
        // A literal is complete at its last letter, so in truex the x fails in the state that
        // follows.
        if (++literalAt_ == literal_.size()) {
            valueDone();
        }
        return true;
    case State::failed:
    case State::settled:
        return true;
    }
    return true;
}

// The depth at which a message's own keys stand: 1 for a single object, 2 in a batch, whose array
// takes the first level. Keys of its params or error stand one deeper.
int Scanner::messageLevel() const {
    return batch_ ? 2 : 1;
}

// Starts collecting the text of the value about to be read. The depth is remembered so that
// valueDone can recognise that value's end, and a value longer than `limit` is only marked as too
// long.
void Scanner::capture(Slot slot, std::size_t limit) {
    capture_ = slot;
    captureDepth_ = depth_;
    captureLimit_ = limit;
    captured_.clear();
    captureTooLong_ = false;
}

// Classifies a value by its first byte alone. Bytes not listed keep the table's zero value, which
// startValue takes as absent and fails on, so absent has to be the enumerator with value zero.
Scanner::Shape Scanner::shapeOf(char c) {
    static constexpr std::array<Shape, 256> shapes = [] {
        std::array<Shape, 256> table{};
        table['{'] = Shape::object;
        table['['] = Shape::array;
        table['"'] = Shape::string;
        table['n'] = Shape::null;
        table['t'] = table['f'] = Shape::literal;
        table['-'] = Shape::number;
        for (char digit = '0'; digit <= '9'; ++digit) {
            table[static_cast<unsigned char>(digit)] = Shape::number;
        }
        return table;
    }();
    return shapes[static_cast<unsigned char>(c)];
}

// Records the start of a member's value and clears what an earlier member of the same name left,
// so the last duplicate counts: an assistant's {"id":1,"id":2} ends with id 2.
void Scanner::noteValue(Slot slot, Shape shape) {
    const bool scalar = shape != Shape::object && shape != Shape::array;
    switch (slot) {
    case Slot::none:
    case Slot::result:
        break;
    case Slot::id:
        message_.id = shape;
        message_.idText.clear();
        message_.idRead = false;
        // An object or array is not captured, so idRead stays false and an application's line
        // cannot settle on such an id.
        if (scalar) {
            capture(slot, lineLimit);
        }
        break;
    case Slot::jsonrpc:
        message_.jsonrpc = shape;
        message_.versionRight = false;
        if (shape == Shape::string) {
            capture(slot, shortValueLimit);
        }
        break;
    case Slot::method:
        message_.method = shape;
        message_.name = Method::other;
        if (shape == Shape::string) {
            capture(slot, shortValueLimit);
        }
        break;
    case Slot::params:
        message_.params = shape;
        message_.requestId = message_.protocolVersion = Shape::absent;
        message_.requestText.clear();
        message_.versionHasBatches = false;
        break;
    case Slot::error:
        message_.error = shape;
        message_.code = message_.errorMessage = Shape::absent;
        message_.codeFits = false;
        break;
    case Slot::requestId:
        message_.requestId = shape;
        message_.requestText.clear();
        if (scalar) {
            capture(slot, lineLimit);
        }
        break;
    case Slot::protocolVersion:
        message_.protocolVersion = shape;
        message_.versionHasBatches = false;
        if (shape == Shape::string) {
            capture(slot, shortValueLimit);
        }
        break;
    case Slot::code:
        message_.code = shape;
        message_.codeFits = false;
        if (shape == Shape::number) {
            capture(slot, shortValueLimit);
        }
        break;
    case Slot::errorMessage:
        message_.errorMessage = shape;
        message_.errorText.clear();
        // For the assistant's lines the shape alone is checked, so the text is not collected.
        if (lines_ == Lines::application && shape == Shape::string) {
            capture(slot, errorMessageLimit);
        }
        break;
    }
}

bool Scanner::startValue(char c) {
    const Shape shape = shapeOf(c);
    if (shape == Shape::absent) {
        fail();
        return true;
    }
    const bool scalar = shape != Shape::object && shape != Shape::array;
    // The slot is taken out so that it applies to this value and not to those nested in it.
    // noteValue must start its capture before the first byte is kept below.
    const Slot slot = std::exchange(slot_, Slot::none);
    if (slot != Slot::none) {
        noteValue(slot, shape);
    }
    // Each direct element of the batch counts, whatever its type. The array itself does not,
    // because batch_ is still false when it opens.
    if (batch_ && depth_ == 1) {
        ++members_;
    }
    if (!scalar) {
        // Nesting of exactly maxNestingDepth passes; one bracket more fails the line before it is
        // pushed.
        if (depth_ == maxNestingDepth) {
            fail();
            return true;
        }
        // The first bracket settles how deep messages stand, so batch_ has to be set before
        // messageLevel is asked below.
        if (depth_ == 0) {
            batch_ = c == '[';
            topIsObject_ = c == '{';
        }
        open_[depth_++] = c;
        if (c == '[') {
            state_ = State::valueOrClose;
            return true;
        }
        state_ = State::keyOrClose;
        if (depth_ == static_cast<std::size_t>(messageLevel()) && !inMessage_) {
            inMessage_ = true;
            message_.clear();
        } else if (slot == Slot::params) {
            // From here the keys one level below the message are looked at as well. Params given
            // as an array returned above, having no keys.
            inParams_ = true;
        } else if (slot == Slot::error) {
            inError_ = true;
        }
        return true;
    }
    if (c == '"') {
        keep(c);
        beginString(false);
        return true;
    }
    if (shape == Shape::number) {
        state_ = State::number;
        // After a minus the next byte must be a digit. Without one, `c` is itself the first digit,
        // which numberByte always consumes in the sign part, so its result needs no check.
        number_ = NumberPart::sign;
        if (c == '-') {
            keep(c);
        } else {
            numberByte(c);
        }
        return true;
    }
    literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
    // `c` was the first letter, so the comparison goes on from the second.
    literalAt_ = 1;
    keep(c);
    state_ = State::literal;
    return true;
}

// Interprets the finished text of a captured member and stores the outcome in message_. Text over
// its limit gives no value: the id stays empty, which idKey rejects, the version counts as wrong,
// the method as some other and the code as not fitting.
void Scanner::captured(Slot slot, std::string_view text, bool tooLong) {
    std::string room;
    const auto value = [&] { return tooLong ? std::nullopt : stringValue(text, room); };
    switch (slot) {
    case Slot::id:
        if (!tooLong) {
            message_.idText.assign(text);
        }
        message_.idRead = true;
        break;
    case Slot::jsonrpc:
        // An empty optional never equals a value, so a string that cannot be decoded counts as a
        // wrong version.
        message_.versionRight = value() == "2.0";
        break;
    case Slot::method: {
        const auto name = value();
        message_.name = name == "initialize"                ? Method::initialize
                        : name == "notifications/cancelled" ? Method::cancelled
                                                            : Method::other;
        break;
    }
    case Slot::requestId:
        if (!tooLong) {
            message_.requestText.assign(text);
        }
        break;
    case Slot::protocolVersion: {
        const auto version = value();
        message_.versionHasBatches = version && negotiatesBatches(*version);
        break;
    }
    case Slot::code:
        message_.codeFits = !tooLong && fits32(text);
        break;
    case Slot::errorMessage:
        if (const auto words = value()) {
            message_.errorText.assign(*words);
        }
        break;
    default:
        break;
    }
}

// Scalars and containers both end here. close lowers depth_ beforehand, so a container ends at the
// depth where it began. At depth 0 the line's one value is complete and only spaces may follow.
void Scanner::valueDone() {
    if (capture_ != Slot::none && depth_ == captureDepth_) {
        captured(capture_, captured_, captureTooLong_);
        capture_ = Slot::none;
    }
    state_ = depth_ == 0 ? State::end : State::afterValue;
    settleIfKnown();
}

// Ends an application's single message early, so that a long result need not be scanned.
// {"id":7,"result":...} settles at the quote that closes the key, before the value begins; with
// the result first, it settles when the id ends. Batches and the assistant's lines are read to
// their end, and a method seen so far prevents settling.
void Scanner::settleIfKnown() {
    // An error under a null id is read on to the end of its "error", for its words.
    const bool wordsKnown = message_.id != Shape::null || (message_.error != Shape::absent && !inError_);
    if (lines_ == Lines::application && inMessage_ && !batch_ && depth_ == 1 && message_.idRead &&
        wordsKnown && (message_.hasResult || message_.hasError) && message_.method == Shape::absent &&
        state_ != State::settled) {
        endMessage();
        inMessage_ = false;
        state_ = State::settled;
    }
}

bool Scanner::close(char bracket) {
    const char opened = open_[depth_ - 1];
    // True when just one of the two is a brace, as in [} or {].
    if ((bracket == '}') != (opened == '{')) {
        fail();
        return true;
    }
    const auto level = static_cast<std::size_t>(messageLevel());
    if (inMessage_ && depth_ == level) {
        endMessage();
        inMessage_ = false;
    } else if (depth_ == level + 1) {
        inParams_ = false;
        inError_ = false;
    }
    // Lowered only now, because the tests above compare the depth inside the closing bracket.
    --depth_;
    valueDone();
    return true;
}

// A key's quotes are not kept. A value's are, the first by startValue and the last by endString,
// so that idKey and stringValue can tell a string from a number.
void Scanner::beginString(bool isKey) {
    state_ = State::string;
    stringIsKey_ = isKey;
    if (isKey) {
        keyLength_ = 0;
    }
}

void Scanner::endString() {
    if (!stringIsKey_) {
        keep('"');
        valueDone();
        return;
    }
    // Cleared first, because keep sends bytes to the key buffer for as long as this is set.
    stringIsKey_ = false;
    // Set before keyEnded runs, since that may replace it with settled.
    state_ = State::colon;
    // Each early return below thus leaves the coming value without a slot.
    slot_ = Slot::none;
    const auto level = static_cast<std::size_t>(messageLevel());
    const bool messageMember = inMessage_ && depth_ == level;
    // Keys count in the message itself or directly in its params or error object. An id inside a
    // result is passed over here.
    if (!messageMember && !((inParams_ || inError_) && depth_ == level + 1)) {
        return; // a key of no member that counts
    }
    if (keyLength_ > keyText_.size()) {
        return; // too long to be one that counts
    }
    std::string_view key(keyText_.data(), keyLength_);
    std::string decoded;
    if (key.find('\\') != std::string_view::npos) {
        key = JSONEscape::appendDecoded(key, decoded) ? std::string_view(decoded) : std::string_view();
    }
    keyEnded(key, messageMember);
}

// Chooses the slot for the value that follows the key. Names count only in their own object:
// requestId and protocolVersion in params, code and message in an error.
void Scanner::keyEnded(std::string_view key, bool messageMember) {
    if (!messageMember) {
        if (inParams_) {
            slot_ = key == "requestId"         ? Slot::requestId
                    : key == "protocolVersion" ? Slot::protocolVersion
                                               : Slot::none;
        } else {
            slot_ = key == "code" ? Slot::code : key == "message" ? Slot::errorMessage : Slot::none;
        }
        return;
    }
    if (key == "id") {
        slot_ = Slot::id;
    } else if (key == "jsonrpc") {
        slot_ = Slot::jsonrpc;
    } else if (key == "method") {
        slot_ = Slot::method;
    } else if (key == "params") {
        slot_ = Slot::params;
    } else if (key == "result") {
        slot_ = Slot::result;
        // Set at the key and not at the value, which is what lets an application's line settle
        // before a long result.
        message_.hasResult = true;
        settleIfKnown();
    } else if (key == "error") {
        slot_ = Slot::error;
        message_.hasError = true;
        settleIfKnown();
    }
}

bool Scanner::stringByte(unsigned char c) {
    if (c == '"') {
        endString();
        return true;
    }
    // JSON requires control characters in a string to be escaped, so a raw tab fails the line.
    if (c < 0x20) {
        fail();
        return true;
    }
    // Any other byte is the string's, one that is not UTF-8 too: the application reads it (and refuses it
    // where it is used); an id holding one is no id (`idKey`).
    keep(static_cast<char>(c));
    if (c == '\\') {
        state_ = State::escape;
    }
    return true;
}

// Checks JSON's number grammar; number_ names the part just read. In -1.5e3 it goes from sign to
// integer, point, fraction, exponentMark and exponent. A number has no closing mark, so its end
// shows only at the first byte that is not part of it, which is left for the next state.
bool Scanner::numberByte(char c) {
    // A number past the range of a double is read as any other: the application reads it as an infinity.
    const bool digit = isDigit(c);
    switch (number_) {
    case NumberPart::sign:
        if (!digit) {
            fail();
            return true;
        }
        number_ = c == '0' ? NumberPart::zero : NumberPart::integer;
        keep(c);
        return true;
    case NumberPart::zero:
    case NumberPart::integer:
    case NumberPart::fraction:
        // A leading zero must stand alone: 0.5 passes and 05 fails.
        if (digit && number_ == NumberPart::zero) {
            fail();
            return true;
        }
        if (digit) {
            keep(c);
            return true;
        }
        if (c == '.' && number_ != NumberPart::fraction) {
            keep(c);
            number_ = NumberPart::point;
            return true;
        }
        if (c == 'e' || c == 'E') {
            keep(c);
            number_ = NumberPart::exponentMark;
            return true;
        }
        break;
    case NumberPart::exponent:
        if (digit) {
            keep(c);
            return true;
        }
        break;
    case NumberPart::point:
        if (!digit) {
            fail();
            return true;
        }
        // The part changes first and the digit is then read again under it, so it is kept once.
        number_ = NumberPart::fraction;
        return numberByte(c);
    case NumberPart::exponentMark:
        if (c == '+' || c == '-') {
            keep(c);
            number_ = NumberPart::exponentSign;
            return true;
        }
        [[fallthrough]];
    case NumberPart::exponentSign:
        if (!digit) {
            fail();
            return true;
        }
        number_ = NumberPart::exponent;
        return numberByte(c);
    }
    // The number ended before `c`, which the state after it reads.
    valueDone();
    return false;
}

// Adds bytes to the key being read, else to the capture under way, and otherwise drops them.
void Scanner::keep(std::string_view run) {
    if (stringIsKey_) {
        if (keyLength_ < keyText_.size()) {
            std::copy_n(run.data(), std::min(run.size(), keyText_.size() - keyLength_),
                        keyText_.data() + keyLength_);
        }
        // One more than the buffer's size marks a key as too long, and the count stays there, so
        // endString can tell it from a key that just fits.
        keyLength_ = std::min(keyLength_ + run.size(), keyText_.size() + 1);
    } else if (capture_ != Slot::none && !captureTooLong_) {
        // captured_ never grows past its limit, so this subtraction cannot wrap.
        if (run.size() > captureLimit_ - captured_.size()) {
            captureTooLong_ = true;
        } else {
            captured_.append(run);
        }
    }
}

void Scanner::keep(char c) {
    if (stringIsKey_) {
        if (keyLength_ < keyText_.size()) {
            keyText_[keyLength_] = c;
        }
        keyLength_ = std::min(keyLength_ + 1, keyText_.size() + 1);
    } else if (capture_ != Slot::none && !captureTooLong_) {
        if (captured_.size() == captureLimit_) {
            captureTooLong_ = true;
        } else {
            captured_.push_back(c);
        }
    }
}

void Scanner::endMessage() {
    if (lines_ == Lines::assistant) {
        endAssistantMessage();
    } else {
        endApplicationMessage();
    }
}

void Scanner::endApplicationMessage() {
    // The application writes its answers well-formed: an id and a result or an error pair them.
    if (message_.method != Shape::absent || !(message_.hasResult || message_.hasError)) {
        // A line with a method is the application's own request or notification and answers no
        // call.
        return;
    }
    std::string key;
    if (message_.idRead && idKey(message_.idText, key)) {
        found_.push_back(Found{Found::Kind::answer, std::move(key), batch_ ? 1u : 0u,
                               Found::Negotiates::nothing, message_.hasError});
    } else if (message_.hasError && !batch_ && (message_.id == Shape::absent || message_.id == Shape::null)) {
        // This error belongs to no known call, so its text goes along instead of a key. The text
        // is empty when the message was missing, not a string, too long or impossible to decode.
        Found unattributed{Found::Kind::unattributed, {}, 0};
        unattributed.message = message_.errorText;
        found_.push_back(std::move(unattributed));
    }
}

void Scanner::endAssistantMessage() {
    // What the application makes of the message, as its decoding and its session decide: an answer under
    // the message's id, one under a null id, a cancellation taken, or nothing.
    enum class Outcome : std::uint8_t { nothing, answeredUnderID, answeredUnderNull, cancels };
    const Message& m = message_;
    std::string key;
    // A null id, or a number such as 1.5, is present but cannot be answered under.
    const bool idReadable = (m.id == Shape::string || m.id == Shape::number) && idKey(m.idText, key);
    // A malformed message with a readable id is still answered under it, so it is reported as a
    // call.
    const Outcome malformed = idReadable ? Outcome::answeredUnderID : Outcome::answeredUnderNull;
    Outcome outcome = Outcome::nothing;
    Found::Negotiates negotiates = Found::Negotiates::nothing;
    std::string requestKey;
    // The first test that applies decides, so a wrong jsonrpc makes the message malformed whatever
    // else it holds.
    if (m.jsonrpc != Shape::string || !m.versionRight) {
        outcome = malformed;
    } else if (m.method == Shape::absent) {
        // A response, which the application takes and never answers when it is well-formed.
        if (m.hasResult == m.hasError) {
            // It has both a result and an error, or neither.
            outcome = malformed;
        } else if (m.hasResult) {
            outcome = idReadable ? Outcome::nothing : Outcome::answeredUnderNull;
        } else if (m.id != Shape::absent && m.id != Shape::null && !idReadable) {
            // An error response may lack an id or carry a null one; any other id has to be
            // readable.
            outcome = Outcome::answeredUnderNull;
        } else if (m.error != Shape::object || m.code != Shape::number || !m.codeFits ||
                   m.errorMessage != Shape::string) {
            outcome = malformed;
        }
    } else if (m.method != Shape::string) {
        outcome = malformed;
    } else if (m.params != Shape::absent && m.params != Shape::null && m.params != Shape::object &&
               m.params != Shape::array) {
        outcome = malformed;
    } else if (m.id == Shape::absent) {
        // Without an id this is a notification, which gets no answer. Only a cancellation whose
        // requestId makes a valid key is reported, under the key of the request it names.
        const bool cancels = m.name == Method::cancelled && m.params == Shape::object &&
                             (m.requestId == Shape::string || m.requestId == Shape::number) &&
                             idKey(m.requestText, requestKey);
        outcome = cancels ? Outcome::cancels : Outcome::nothing;
    } else if (!idReadable) {
        // The id is there but is null, a container, a fraction or otherwise unusable, so no call
        // can be recorded under it.
        outcome = Outcome::answeredUnderNull;
    } else {
        outcome = Outcome::answeredUnderID;
        // Inside a batch, initialize is reported as a plain call that negotiates nothing. Alone, a
        // missing or unknown version counts as one without batches.
        if (m.name == Method::initialize && !batch_) {
            negotiates =
                m.params == Shape::object && m.protocolVersion == Shape::string && m.versionHasBatches
                    ? Found::Negotiates::batches
                    : Found::Negotiates::noBatches;
        }
    }
    const std::uint64_t batch = batch_ ? 1 : 0;
    switch (outcome) {
    case Outcome::nothing:
        break;
    case Outcome::answeredUnderID:
        found_.push_back(Found{Found::Kind::call, std::move(key), batch, negotiates});
        break;
    case Outcome::answeredUnderNull:
        // A batch's member is answered inside the batch's answer; a line of one message, alone.
        lineRefused_ = lineRefused_ || !batch_;
        break;
    case Outcome::cancels:
        found_.push_back(Found{Found::Kind::cancellation, std::move(requestKey), batch});
        break;
    }
}

// Called at the line's newline. Decides what the line as a whole reports, appends that to `found`
// and readies the scanner for the next line.
void Scanner::finish(std::vector<Found>& found) {
    if (length_ == 0) {
        // Empty lines are skipped; any other line is one message or one batch of them.
    } else if (lines_ == Lines::application) {
        // An application's line that is broken or incomplete reports nothing, even when messages
        // inside it had been found.
        if (state_ == State::settled || state_ == State::end) {
            found.insert(found.end(), std::make_move_iterator(found_.begin()),
                         std::make_move_iterator(found_.end()));
        }
    } else if (state_ != State::end || (!topIsObject_ && !batch_) || lineRefused_ ||
               (batch_ && members_ == 0)) {
        // Covers broken or overlong lines, a top value that is neither object nor array, a single
        // message answered under a null id, and an empty batch. A line of spaces alone comes here
        // too, its state still being value. Whatever was found in the line is dropped.
        found.push_back(Found{Found::Kind::refused, {}, 0});
    } else if (batch_) {
        // A batch with too many members is refused, yet its calls are still reported so that each
        // can be matched with the refusal.
        const bool taken = members_ <= maxBatchMembers;
        for (Found& message : found_) {
            // A batch refused whole cancels nothing.
            if (taken || message.kind == Found::Kind::call) {
                found.push_back(std::move(message));
            }
        }
        // Follows the members, so a reader meets the batch's calls first and then learns whether
        // it was taken. The mark is 1 even for a refusal here, unlike the 0 of a line refused
        // above.
        found.push_back(Found{taken ? Found::Kind::batch : Found::Kind::refused, {}, 1});
    } else {
        found.insert(found.end(), std::make_move_iterator(found_.begin()),
                     std::make_move_iterator(found_.end()));
    }
    reset();
}

// Fields not listed, such as hexCount_ and captureDepth_, are set whenever their state or capture
// begins. A new field without such a start has to be added here, or it leaks into the next line.
void Scanner::reset() {
    // Field by field, so that the buffers keep their room for the next line.
    state_ = State::value;
    start_ = Start::fresh;
    length_ = 0;
    depth_ = 0;
    topIsObject_ = false;
    batch_ = false;
    members_ = 0;
    stringIsKey_ = false;
    keyLength_ = 0;
    inMessage_ = false;
    inParams_ = false;
    inError_ = false;
    slot_ = Slot::none;
    capture_ = Slot::none;
    captured_.clear();
    captureTooLong_ = false;
    message_.clear();
    lineRefused_ = false;
    // Entries moved out by finish still take up places in the vector, so it has to be emptied.
    found_.clear();
}

} // namespace quorvel::MessageIDScan
