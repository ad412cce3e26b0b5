/*
 * Holds the values in a map behind one mutex, so a change is complete when its call returns and
 * the inherited flush has nothing to wait for.
 */
#include "Platform/UserDefaults/InMemoryUserDefaults.h"

namespace quorvel::platform {

std::optional<UserDefaults::Value> InMemoryUserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard guard(lock_);
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    // The copy is made before the guard releases the lock, so a later change cannot touch it.
    return found->second;
}

void InMemoryUserDefaults::set(std::string_view key, Value value) {
    std::lock_guard guard(lock_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemoryUserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard guard(lock_);
    if (const auto found = values_.find(key); found != values_.end()) {
        values_.erase(found);
    }
}

} // namespace quorvel::platform
