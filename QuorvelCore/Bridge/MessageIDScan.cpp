#include "QuorvelCore/Bridge/MessageIDScan.h"

#include "QuorvelCore/Support/HexDigit.h"
#include "QuorvelCore/Support/JSONEscape.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>
#include <charconv>

namespace quorvel::MessageIDScan {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The significant digits of 2^1024 - 2^970, from which on a number rounds to infinity: the application's
/// parser refuses it. A number whose first digit stands for 10^308 fits when its digits are smaller.
constexpr std::string_view overflowDigits =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633"
    "02864166928879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700"
    "69855571366959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

/// The most significant digits a number keeps to tell whether it fits.
constexpr std::size_t significantLimit = overflowDigits.size() + 1;

/// The key of an id as written: a string, or an integer in JSON's grammar that fits 64 signed bits.
bool idKey(std::string_view token, std::string& key) {
    if (token.size() >= 2 && token.front() == '"') {
        key = "s";
        return JSONEscape::appendDecoded(token.substr(1, token.size() - 2), key);
    }
    if (token.empty() || !(token.front() == '-' || isDigit(token.front()))) {
        return false;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (error != std::errc() || end != token.data() + token.size()) {
        return false; // a fraction, an exponent, or beyond 64 bits
    }
    char text[24];
    const auto written = std::to_chars(text, text + sizeof text, number);
    key = "n";
    key.append(text, written.ptr);
    return true;
}

/// The decoded value of a string written with its quotes; nothing for anything else.
bool stringValue(std::string_view token, std::string& value) {
    return token.size() >= 2 && token.front() == '"' &&
           JSONEscape::appendDecoded(token.substr(1, token.size() - 2), value);
}

} // namespace

std::string idJSON(std::string_view key) {
    if (key.starts_with('s')) {
        const std::string_view value = key.substr(1);
        return JSONEscape::quoted(unicode::isValidUtf8(value) ? std::string(value)
                                                              : unicode::repairedUtf8(value));
    }
    return std::string(key.substr(1));
}

void Scanner::feed(std::string_view bytes) {
    length_ += bytes.size();
    if (length_ > lineLimit) {
        fail();
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    while (at != end && state_ != State::failed && state_ != State::settled) {
        if (state_ == State::string && continuation_ == 0) {
            // A string's plain run at once.
            const char* const run = at;
            while (at != end) {
                const auto c = static_cast<unsigned char>(*at);
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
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

bool Scanner::step(char c) {
    switch (state_) {
    case State::value:
        return isSpace(c) || startValue(c);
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
        unit_ = unit_ * 16 + static_cast<char32_t>(digit);
        if (++hexCount_ < 4) {
            return true;
        }
        const bool low = unit_ >= 0xDC00 && unit_ <= 0xDFFF;
        const bool high = unit_ >= 0xD800 && unit_ <= 0xDBFF;
        if (state_ == State::lowHex ? !low : low) {
            fail();
        } else {
            state_ = state_ == State::hex && high ? State::lowBackslash : State::string;
        }
        return true;
    }
    case State::lowBackslash:
        keep(c);
        c == '\\' ? void(state_ = State::lowU) : fail();
        return true;
    case State::lowU:
        keep(c);
        if (c == 'u') {
            state_ = State::lowHex;
            hexCount_ = 0;
            unit_ = 0;
        } else {
            fail();
        }
        return true;
    case State::number:
        return numberByte(c);
    case State::literal:
        if (c != literal_[literalAt_]) {
            fail();
            return true;
        }
        keep(c);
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

int Scanner::messageLevel() const {
    return batch_ ? 2 : 1;
}

bool Scanner::startValue(char c) {
    const auto level = static_cast<std::size_t>(messageLevel());
    // The value of a member of the message object, or of its "params" object.
    if (inMessage_ && depth_ == level) {
        if (member_ == Member::id) {
            capture_ = Capture::id;
        } else if (member_ == Member::method) {
            capture_ = Capture::method;
        }
    } else if (inParams_ && depth_ == level + 1 && paramsMemberIsRequestID_) {
        capture_ = Capture::requestId;
    }
    if (capture_ != Capture::none) {
        captured_.clear();
        captureTooLong_ = false;
        captureDepth_ = depth_;
    }
    switch (c) {
    case '{':
    case '[': {
        capture_ = Capture::none; // an id, method or requestId that is no scalar pairs nothing
        if (depth_ == maxNestingDepth) {
            fail();
            return true;
        }
        const bool paramsObject = c == '{' && inMessage_ && depth_ == level && member_ == Member::params;
        if (depth_ == 0) {
            batch_ = c == '[';
            topIsObject_ = c == '{';
        } else if (batch_ && depth_ == 1) {
            ++members_;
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
            member_ = Member::other;
        } else if (paramsObject) {
            inParams_ = true;
            paramsMemberIsRequestID_ = false;
        }
        return true;
    }
    default:
        break;
    }
    if (batch_ && depth_ == 1) {
        ++members_;
    }
    if (c == '"') {
        keep(c);
        beginString(false);
        return true;
    }
    if (c == '-' || isDigit(c)) {
        state_ = State::number;
        number_ = NumberPart::sign;
        negativeExponent_ = false;
        nonZeroSeen_ = false;
        integerDigits_ = 0;
        leadingFractionZeros_ = 0;
        exponent_ = 0;
        significant_.clear();
        if (c == '-') {
            keep(c);
        } else {
            numberByte(c);
        }
        return true;
    }
    if (c == 't' || c == 'f' || c == 'n') {
        literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
        literalAt_ = 1;
        keep(c);
        state_ = State::literal;
        return true;
    }
    fail();
    return true;
}

void Scanner::valueDone() {
    if (capture_ != Capture::none && depth_ == captureDepth_) {
        const std::string text = captureTooLong_ ? std::string() : std::move(captured_);
        switch (capture_) {
        case Capture::id:
            message_.idText = text;
            message_.idNull = text == "null";
            message_.idTooLong = captureTooLong_;
            message_.idRead = true;
            break;
        case Capture::method: {
            std::string method;
            message_.cancels = stringValue(text, method) && method == "notifications/cancelled";
            break;
        }
        case Capture::requestId:
            message_.requestText = text;
            break;
        case Capture::none:
            break;
        }
        capture_ = Capture::none;
    }
    state_ = depth_ == 0 ? State::end : State::afterValue;
    settleIfKnown();
}

void Scanner::settleIfKnown() {
    if (lines_ == Lines::application && inMessage_ && !batch_ && depth_ == 1 && message_.idRead &&
        message_.hasReply && !message_.hasMethod && state_ != State::settled) {
        endMessage();
        inMessage_ = false;
        state_ = State::settled;
    }
}

bool Scanner::close(char bracket) {
    const char opened = open_[depth_ - 1];
    if ((bracket == '}') != (opened == '{')) {
        fail();
        return true;
    }
    const auto level = static_cast<std::size_t>(messageLevel());
    if (inMessage_ && depth_ == level) {
        endMessage();
        inMessage_ = false;
    } else if (inParams_ && depth_ == level + 1) {
        inParams_ = false;
    }
    --depth_;
    valueDone();
    return true;
}

void Scanner::beginString(bool isKey) {
    state_ = State::string;
    stringIsKey_ = isKey;
    continuation_ = 0;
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
    stringIsKey_ = false;
    state_ = State::colon;
    const auto level = static_cast<std::size_t>(messageLevel());
    const bool messageMember = inMessage_ && depth_ == level;
    const bool paramsMember = inParams_ && depth_ == level + 1;
    if (!messageMember && !paramsMember) {
        return; // a key of no member that counts
    }
    std::string decoded;
    std::string_view key;
    if (keyLength_ <= keyText_.size()) {
        key = std::string_view(keyText_.data(), keyLength_);
        if (key.find('\\') != std::string_view::npos) {
            key = JSONEscape::appendDecoded(key, decoded) ? std::string_view(decoded) : std::string_view();
        }
    }
    if (messageMember) {
        member_ = Member::other;
        if (key == "id") {
            member_ = Member::id;
            message_.idPresent = true;
            message_.idText.clear();
            message_.idNull = false;
            message_.idTooLong = false;
        } else if (key == "method") {
            member_ = Member::method;
            message_.hasMethod = true;
            message_.cancels = false;
        } else if (key == "result") {
            message_.hasReply = true;
            settleIfKnown();
        } else if (key == "error") {
            message_.hasReply = true;
            message_.hasError = true;
            settleIfKnown();
        } else if (key == "params") {
            member_ = Member::params;
            message_.requestText.clear();
            inParams_ = false;
        }
    } else {
        paramsMemberIsRequestID_ = key == "requestId";
        if (paramsMemberIsRequestID_) {
            message_.requestText.clear();
        }
    }
}

bool Scanner::stringByte(unsigned char c) {
    if (continuation_ > 0) {
        if (c < lowest_ || c > highest_) {
            fail();
            return true;
        }
        --continuation_;
        lowest_ = 0x80;
        highest_ = 0xBF;
        keep(static_cast<char>(c));
        return true;
    }
    if (c == '"') {
        endString();
        return true;
    }
    if (c < 0x20) {
        fail();
        return true;
    }
    keep(static_cast<char>(c));
    if (c == '\\') {
        state_ = State::escape;
        return true;
    }
    if (c < 0x80) {
        return true;
    }
    // Well-formed UTF-8 only: no overlong forms, surrogates or code points past U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        continuation_ = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        continuation_ = 2;
        lowest_ = c == 0xE0 ? 0xA0 : 0x80;
        highest_ = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        continuation_ = 3;
        lowest_ = c == 0xF0 ? 0x90 : 0x80;
        highest_ = c == 0xF4 ? 0x8F : 0xBF;
    } else {
        fail();
    }
    return true;
}

bool Scanner::numberByte(char c) {
    const bool digit = isDigit(c);
    auto significantDigit = [&] {
        if (significant_.size() < significantLimit) {
            significant_.push_back(c);
        }
    };
    switch (number_) {
    case NumberPart::sign:
        if (!digit) {
            fail();
            return true;
        }
        number_ = c == '0' ? NumberPart::zero : NumberPart::integer;
        if (c != '0') {
            nonZeroSeen_ = true;
            integerDigits_ = 1;
            significantDigit();
        }
        keep(c);
        return true;
    case NumberPart::zero:
    case NumberPart::integer:
    case NumberPart::fraction:
        if (digit && number_ == NumberPart::zero) {
            fail();
            return true;
        }
        if (digit) {
            keep(c);
            if (number_ == NumberPart::integer) {
                integerDigits_ = std::min<std::int64_t>(integerDigits_ + 1, 1'000'000'000);
                significantDigit();
            } else if (nonZeroSeen_ || c != '0') {
                nonZeroSeen_ = true;
                significantDigit();
            } else {
                leadingFractionZeros_ = std::min<std::int64_t>(leadingFractionZeros_ + 1, 1'000'000'000);
            }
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
            exponent_ = std::min<std::int64_t>(exponent_ * 10 + (c - '0'), 1'000'000'000);
            return true;
        }
        break;
    case NumberPart::point:
        if (!digit) {
            fail();
            return true;
        }
        number_ = NumberPart::fraction;
        return numberByte(c);
    case NumberPart::exponentMark:
        if (c == '+' || c == '-') {
            keep(c);
            negativeExponent_ = c == '-';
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
    if (!numberFits()) {
        fail();
        return true;
    }
    valueDone();
    return false;
}

bool Scanner::numberFits() const {
    if (!nonZeroSeen_) {
        return true;
    }
    const std::int64_t lead = integerDigits_ > 0 ? integerDigits_ - 1 : -(leadingFractionZeros_ + 1);
    const std::int64_t magnitude = lead + (negativeExponent_ ? -exponent_ : exponent_);
    if (magnitude != 308) {
        return magnitude < 308;
    }
    std::string_view digits = significant_;
    while (!digits.empty() && digits.back() == '0') {
        digits.remove_suffix(1);
    }
    return digits < overflowDigits;
}

void Scanner::keep(std::string_view run) {
    if (run.empty() || (!stringIsKey_ && capture_ == Capture::none)) {
        return;
    }
    for (const char c : run) {
        keep(c);
    }
}

void Scanner::keep(char c) {
    if (stringIsKey_) {
        if (keyLength_ < keyText_.size()) {
            keyText_[keyLength_] = c;
        }
        keyLength_ = std::min(keyLength_ + 1, keyText_.size() + 1);
        return;
    }
    if (capture_ == Capture::none) {
        return;
    }
    if (captured_.size() < idLimit) {
        captured_.push_back(c);
    } else {
        captureTooLong_ = true;
    }
}

void Scanner::endMessage() {
    std::string key;
    const bool pairable = !message_.idText.empty() && idKey(message_.idText, key);
    const bool single = !batch_;
    if (message_.idTooLong) {
        return; // read by the application, answered under its id, but not paired here
    }
    if (message_.hasMethod) {
        if (pairable) {
            found_.push_back(Found{Found::Kind::call, std::move(key), batch_ ? 1u : 0u});
        } else if (!message_.idPresent) {
            std::string requestKey;
            if (message_.cancels && !message_.requestText.empty() &&
                idKey(message_.requestText, requestKey)) {
                found_.push_back(Found{Found::Kind::cancellation, std::move(requestKey), batch_ ? 1u : 0u});
            }
        } else if (single) {
            // The application refuses a request whose id is neither a string nor an integer, under a null id.
            found_.push_back(Found{Found::Kind::unreadable, {}, 0});
        }
    } else if (message_.hasReply) {
        if (pairable) {
            found_.push_back(Found{Found::Kind::answer, std::move(key), batch_ ? 1u : 0u});
        } else if (message_.hasError && single && (!message_.idPresent || message_.idNull)) {
            found_.push_back(Found{Found::Kind::unattributed, {}, 0});
        }
    }
}

void Scanner::finish(std::vector<Found>& found) {
    if (length_ > 0) {
        // Empty lines are skipped; any other line is one message or one batch of them.
        const bool read =
            state_ == State::settled || (state_ == State::end && (topIsObject_ || (batch_ && members_ > 0)));
        if (read) {
            found.insert(found.end(), std::make_move_iterator(found_.begin()),
                         std::make_move_iterator(found_.end()));
        } else {
            found.push_back(Found{Found::Kind::unreadable, {}, 0});
        }
    }
    reset();
}

void Scanner::reset() {
    // Field by field, so that the buffers keep their room for the next line.
    state_ = State::value;
    length_ = 0;
    depth_ = 0;
    topIsObject_ = false;
    batch_ = false;
    members_ = 0;
    stringIsKey_ = false;
    continuation_ = 0;
    lowest_ = 0x80;
    highest_ = 0xBF;
    keyLength_ = 0;
    inMessage_ = false;
    member_ = Member::other;
    inParams_ = false;
    paramsMemberIsRequestID_ = false;
    capture_ = Capture::none;
    captured_.clear();
    captureTooLong_ = false;
    message_.clear();
    found_.clear();
}

} // namespace quorvel::MessageIDScan
