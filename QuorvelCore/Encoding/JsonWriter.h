#pragma once

#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class JsonWriter;

/// A record that writes itself as one JSON value.
template <typename T>
concept JsonEncodable = requires(const T& value, JsonWriter& writer) {
    value.encode(writer);
};

/// Streaming writer of pretty-printed JSON: two-space indentation, `"key": value`, only the escapes JSON
/// requires (quote, backslash, control characters; a slash is written as it is), instants as ISO 8601 text in
/// one time zone. Keys of an object must be written in ascending order; a key out of order is a programming
/// error and throws `std::logic_error`. Non-finite numbers throw `EncodingError`.
class JsonWriter {
public:
    explicit JsonWriter(TimeZone zone, std::size_t expectedSize = 512);
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    /// The text written so far. As it grows, the thread's answer meter is told (`AnswerMeter`): where the
    /// answer may not grow, `AnswerMeter::Stopped` is thrown.
    std::string text() const;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// `name` must stay alive until the object it is written in ends (keys are literals).
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(bool flag);
    void value(std::int64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    void value(double number);
    void value(Instant instant);
    template <JsonEncodable T> void value(const T& record) { record.encode(*this); }
    template <typename T> void value(const std::vector<T>& items) {
        beginArray();
        for (const auto& item : items) {
            value(item);
        }
        endArray();
    }

    /// `key` then `value`.
    template <typename T> void field(std::string_view name, const T& v) {
        key(name);
        value(v);
    }
    /// Nothing at all when the optional is empty.
    template <typename T> void field(std::string_view name, const std::optional<T>& v) {
        if (v) {
            key(name);
            value(*v);
        }
    }

    const TimeZone& timeZone() const { return zone_; }

private:
    void beforeValue();
    void newline();
    void appendEscaped(std::string_view text);
    void grow(std::size_t extra);
    void ensure(std::size_t extra) {
        if (capacity_ - size_ < extra) {
            grow(extra);
        }
    }
    void put(char c) {
        ensure(1);
        buffer_[size_++] = c;
    }
    void put(const char* text, std::size_t length);
    void put(std::string_view text) { put(text.data(), text.size()); }

    struct Level {
        bool isObject;
        bool empty;
        bool hasKey;
        std::string_view lastKey;
    };

    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    // What the answer's meter has been told the text grows to.
    std::size_t metered_ = 0;
    TimeZone zone_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    // Offset of the zone over [cacheBegin_, cacheEnd_), to spare a zone lookup for every instant.
    Instant cacheBegin_{};
    Instant cacheEnd_{};
    std::int32_t cacheOffset_ = 0;
};

} // namespace quorvel
