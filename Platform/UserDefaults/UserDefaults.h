#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::platform {

/// The user's preferences: values of a few kinds under dotted keys ("onboarding.completed",
/// "grant.calendar"). Implementations are safe to use from any thread.
class UserDefaults {
public:
    using Bytes = std::vector<std::uint8_t>;
    using StringList = std::vector<std::string>;
    using Value = std::variant<bool, std::int64_t, std::string, Bytes, StringList>;
    /// The kind a typed read expects.
    enum class Kind { boolean, integer, text, bytes, textList };

    virtual ~UserDefaults() = default;

    /// The value under `key`; nothing when absent.
    virtual std::optional<Value> objectForKey(std::string_view key) const = 0;
    virtual void set(std::string_view key, Value value) = 0;
    virtual void removeObjectForKey(std::string_view key) = 0;
    /// Waits until the changes made before the call are saved, kept aside for the person, or their save
    /// failed: a clean quit's last step. Nothing to wait for where a change is saved as it is made.
    virtual void flush() {}

    /// The Boolean under `key`; an integer reads as whether it is not 0; false when absent or of another
    /// kind.
    bool boolForKey(std::string_view key) const;
    /// The Boolean reading of what is stored under `key`, as `boolForKey` gives it; nothing when nothing is
    /// stored (or nothing readable).
    std::optional<bool> storedBoolForKey(std::string_view key) const;
    /// The integer under `key`; a Boolean reads as 0 or 1; 0 when absent or of another kind.
    std::int64_t integerForKey(std::string_view key) const;
    /// The text under `key`; nothing when absent or of another kind.
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// The bytes under `key`; nothing when absent or of another kind.
    std::optional<Bytes> dataForKey(std::string_view key) const;
    /// The list of texts under `key`, in stored order; nothing when absent or of another kind.
    std::optional<StringList> stringListForKey(std::string_view key) const;

    void setBool(std::string_view key, bool value) { set(key, Value(value)); }
    void setInteger(std::string_view key, std::int64_t value) { set(key, Value(value)); }
    void setString(std::string_view key, std::string value) { set(key, Value(std::move(value))); }
    void setData(std::string_view key, Bytes value) { set(key, Value(std::move(value))); }
    void setStringList(std::string_view key, StringList value) { set(key, Value(std::move(value))); }

protected:
    /// The value under `key` for a read that expects `expected`: `objectForKey` unless an implementation also
    /// tells of what it finds there that is not of that kind.
    virtual std::optional<Value> valueForReading(std::string_view key, Kind expected) const;
};

} // namespace quorvel::platform
