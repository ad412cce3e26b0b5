/*
 * A map-backed store whose reads and changes all take the same mutex.
 */
#pragma once

#include "Platform/UserDefaults/UserDefaults.h"

#include <map>
#include <mutex>

namespace quorvel::platform {

/// User defaults held in memory only (tests).
class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<Value> objectForKey(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void removeObjectForKey(std::string_view key) override;

private:
    // Mutable so that the const read can lock it.
    mutable std::mutex lock_;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, Value, std::less<>> values_;
};

} // namespace quorvel::platform
