#pragma once

#include <optional>
#include <string>

namespace quorvel {

/// Whether this build may check for updates: `ready`, or not configured for a reason.
class UpdateConfiguration {
public:
    static UpdateConfiguration ready() { return UpdateConfiguration(std::nullopt); }
    static UpdateConfiguration notConfigured(std::string reason) {
        return UpdateConfiguration(std::move(reason));
    }

    bool isReady() const { return !reason_; }
    /// The reason of `notConfigured`; nothing for `ready`.
    const std::optional<std::string>& reason() const { return reason_; }
    /// The configuration written out for the log: "ready", or "notConfigured: " and the reason.
    std::string description() const { return reason_ ? "notConfigured: " + *reason_ : "ready"; }

    bool operator==(const UpdateConfiguration&) const = default;

private:
    explicit UpdateConfiguration(std::optional<std::string> reason)
        : reason_(std::move(reason)) {}
    std::optional<std::string> reason_;
};

} // namespace quorvel
