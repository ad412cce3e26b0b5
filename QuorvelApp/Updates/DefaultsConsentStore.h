#pragma once

#include <memory>
#include <string_view>

namespace quorvel {

namespace platform {
class UserDefaults;
}

/// The user's consent flags in user defaults; the one read is "update.automatic". Safe from any thread.
class DefaultsConsentStore {
public:
    explicit DefaultsConsentStore(std::shared_ptr<platform::UserDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    /// `fallback` when nothing is stored under `key`, else the stored value read as a Boolean.
    bool flag(std::string_view key, bool fallback) const;
    void setFlag(std::string_view key, bool value);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
};

} // namespace quorvel
