// The streaming pretty printer that tool answers are written with.
#include "QuorvelCore/Encoding/JsonWriter.h"

#include "QuorvelCore/Support/AnswerMeter.h"
#include "QuorvelCore/Support/Error.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorvel {
namespace {

// 0: copy as is; 1: escape; 2: may start a multi-byte UTF-8 sequence; 3: cannot start one.
constexpr auto kByteClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) {
        table[c] = 1;
    }
    table['"'] = 1;
    table['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) {
        table[c] = 3;
    }
    for (int c = 0xC2; c <= 0xF4; ++c) {
        table[c] = 2;
    }
    return table;
}();

/// Length of the well-formed UTF-8 sequence at `s` (lead byte classed 2), or 0 when it is ill-formed.
std::size_t utf8SequenceLength(const unsigned char* s, std::size_t available) {
    unsigned char lead = s[0];
    auto cont = [&](std::size_t i) { return i < available && (s[i] & 0xC0) == 0x80; };
    if (lead < 0xE0) {
        return cont(1) ? 2 : 0;
    }
    if (lead < 0xF0) {
        if (!cont(1) || !cont(2) || (lead == 0xE0 && s[1] < 0xA0) || (lead == 0xED && s[1] >= 0xA0)) {
            return 0; // truncated, overlong or a surrogate
        }
        return 3;
    }
    if (!cont(1) || !cont(2) || !cont(3) || (lead == 0xF0 && s[1] < 0x90) || (lead == 0xF4 && s[1] >= 0x90)) {
        return 0; // truncated, overlong or above U+10FFFF
    }
    return 4;
}

} // namespace

namespace {

/// Each thread keeps the buffer of its last writer, so a large answer does not map and fault in fresh memory
/// on every call. Buffers above the limit are given back.
struct SpareBuffer {
    static constexpr std::size_t keepLimit = std::size_t{1} << 20;
    char* data = nullptr;
    std::size_t capacity = 0;
    ~SpareBuffer() { std::free(data); }
};
thread_local SpareBuffer spare;

/// From this capacity on, a buffer grows by a quarter rather than doubling.
constexpr std::size_t largeBuffer = std::size_t{1} << 20;

} // namespace

JsonWriter::JsonWriter(TimeZone zone, std::size_t expectedSize)
    : zone_(std::move(zone)) {
    levels_.reserve(8);
    if (spare.data != nullptr && spare.capacity >= expectedSize) {
        buffer_ = std::exchange(spare.data, nullptr);
        capacity_ = std::exchange(spare.capacity, 0);
        return;
    }
    capacity_ = std::max<std::size_t>(expectedSize, 64);
    buffer_ = static_cast<char*>(std::malloc(capacity_));
    if (buffer_ == nullptr) {
        throw std::bad_alloc();
    }
}

JsonWriter::~JsonWriter() {
    if (capacity_ <= SpareBuffer::keepLimit && capacity_ > spare.capacity) {
        std::free(spare.data);
        spare.data = buffer_;
        spare.capacity = capacity_;
        return;
    }
    std::free(buffer_);
}

std::string JsonWriter::text() const {
    return std::string(buffer_, size_);
}

void JsonWriter::grow(std::size_t extra) {
    // The text is about to grow to `needed`: the answer's meter is asked first, for what it was not told yet.
    const std::size_t needed = size_ + extra;
    if (needed > metered_) {
        AnswerMeter::grows(needed - metered_); // may unwind: the answer parks or stops
        metered_ = needed;
    }
    // Doubling while small; a large buffer grows by a quarter.
    const std::size_t step = capacity_ < largeBuffer ? capacity_ : capacity_ / 4;
    const std::size_t wanted = std::max(needed, capacity_ + step);
    char* grown = static_cast<char*>(std::realloc(buffer_, wanted));
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    buffer_ = grown;
    capacity_ = wanted;
}

void JsonWriter::put(const char* text, std::size_t length) {
    ensure(length);
    std::memcpy(buffer_ + size_, text, length);
    size_ += length;
}

void JsonWriter::newline() {
    const std::size_t indent = levels_.size() * 2;
    ensure(indent + 1);
    buffer_[size_++] = '\n';
    std::memset(buffer_ + size_, ' ', indent);
    size_ += indent;
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (level.isObject) {
        throw std::logic_error("JSON object member written without a key");
    }
    if (!level.empty) {
        put(',');
    }
    level.empty = false;
    newline();
}

void JsonWriter::beginObject() {
    beforeValue();
    put('{');
    levels_.push_back(Level{true, true, false, {}});
}

void JsonWriter::endObject() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline();
    }
    put('}');
}

void JsonWriter::beginArray() {
    beforeValue();
    put('[');
    levels_.push_back(Level{false, true, false, {}});
}

void JsonWriter::endArray() {
    bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) {
        newline();
    }
    put(']');
}

void JsonWriter::key(std::string_view name) {
    if (levels_.empty() || !levels_.back().isObject || afterKey_) {
        throw std::logic_error("JSON key written outside an object");
    }
    Level& level = levels_.back();
    if (level.hasKey && !(level.lastKey < name)) {
        throw std::logic_error("JSON keys out of order: \"" + std::string(level.lastKey) + "\" before \"" +
                               std::string(name) + "\"");
    }
    level.hasKey = true;
    level.lastKey = name;
    if (!level.empty) {
        put(',');
    }
    level.empty = false;
    newline();
    appendEscaped(name);
    put(": ", 2);
    afterKey_ = true;
}

void JsonWriter::value(std::string_view text) {
    beforeValue();
    appendEscaped(text);
}

void JsonWriter::value(bool flag) {
    beforeValue();
    if (flag) {
        put("true", 4);
    } else {
        put("false", 5);
    }
}

void JsonWriter::value(std::int64_t number) {
    beforeValue();
    ensure(24);
    auto result = std::to_chars(buffer_ + size_, buffer_ + size_ + 24, number);
    size_ = static_cast<std::size_t>(result.ptr - buffer_);
}

void JsonWriter::value(double number) {
    if (!std::isfinite(number)) {
        throw EncodingError("Unable to encode the number " + std::string(std::isnan(number) ? "nan" : "inf") +
                            " as JSON: only finite numbers can be written.");
    }
    beforeValue();
    ensure(32);
    auto result = std::to_chars(buffer_ + size_, buffer_ + size_ + 32, number);
    size_ = static_cast<std::size_t>(result.ptr - buffer_);
}

void JsonWriter::value(Instant instant) {
    beforeValue();
    if (instant < cacheBegin_ || instant >= cacheEnd_) {
        TimeZone::OffsetSpan span = zone_.offsetSpan(instant);
        cacheBegin_ = span.begin;
        cacheEnd_ = span.end;
        cacheOffset_ = span.offsetSeconds;
    }
    ensure(iso8601::maxFormattedLength + 2);
    buffer_[size_++] = '"';
    size_ += iso8601::formatTo(buffer_ + size_, instant, cacheOffset_);
    buffer_[size_++] = '"';
}

void JsonWriter::appendEscaped(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // Room for every input byte and both quotes, so plain bytes need no check; an escape, which grows the
    // text, makes sure of room for itself and the rest.
    ensure(n + 2);
    char* dst = buffer_ + size_;
    char* end = buffer_ + capacity_;
    *dst++ = '"';
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        unsigned char cls = kByteClass[c];
        if (cls == 0) {
            *dst++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (cls == 2) {
            if (std::size_t length = utf8SequenceLength(s + i, n - i); length != 0) {
                std::memcpy(dst, s + i, length);
                dst += length;
                i += length;
                continue;
            }
        }
        if (static_cast<std::size_t>(end - dst) < 6 + (n - i) + 1) {
            size_ = static_cast<std::size_t>(dst - buffer_);
            grow(6 + (n - i) + 1);
            dst = buffer_ + size_;
            end = buffer_ + capacity_;
        }
        if (cls >= 2) {
            // Ill-formed UTF-8 becomes U+FFFD.
            *dst++ = '\xEF';
            *dst++ = '\xBF';
            *dst++ = '\xBD';
        } else {
            *dst++ = '\\';
            switch (c) {
            case '"':
                *dst++ = '"';
                break;
            case '\\':
                *dst++ = '\\';
                break;
            case '\n':
                *dst++ = 'n';
                break;
            case '\r':
                *dst++ = 'r';
                break;
            case '\t':
                *dst++ = 't';
                break;
            case '\b':
                *dst++ = 'b';
                break;
            case '\f':
                *dst++ = 'f';
                break;
            default:
                *dst++ = 'u';
                *dst++ = '0';
                *dst++ = '0';
                *dst++ = hex[c >> 4];
                *dst++ = hex[c & 15];
            }
        }
        ++i;
    }
    *dst++ = '"';
    size_ = static_cast<std::size_t>(dst - buffer_);
}

} // namespace quorvel
