#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::testing {

/// Sets $TZ (the process's current time zone) for the life of the object and puts the old value back after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& identifier) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
        }
        ::setenv("TZ", identifier.c_str(), 1);
    }
    ~ScopedTimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

} // namespace quorvel::testing
