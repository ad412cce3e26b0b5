#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// What an assistant's page says about reaching Quorvel over HTTP.
class AssistantHTTPOffer {
public:
    enum class Case : std::uint8_t {
        /// The assistant already holds a connection to `text()`, the endpoint's address.
        reaching,
        /// HTTP is not to be had; `text()` says why.
        unavailable,
        /// It can be set up over HTTP.
        offered,
    };

    /// The sentence when Quorvel has no local address.
    static constexpr std::string_view noAddressReason =
        "Quorvel has no local address on this computer. Settings \u2192 Connections says why.";

    static AssistantHTTPOffer reaching(std::string address) { return {Case::reaching, std::move(address)}; }
    static AssistantHTTPOffer unavailable(std::string reason) {
        return {Case::unavailable, std::move(reason)};
    }
    static AssistantHTTPOffer offered() { return {Case::offered, {}}; }

    /// Unavailable with the assistant's own reason when it cannot use HTTP; else unavailable without an
    /// address; else reaching the address when it holds a connection, offered when not.
    static AssistantHTTPOffer make(Assistant assistant, const std::optional<std::string>& address,
                                   bool hasConnection);

    Case kind() const { return kind_; }
    /// The address of `reaching`, the reason of `unavailable`, empty for `offered`.
    const std::string& text() const { return text_; }

    std::string line() const;
    bool isActionable() const { return kind_ == Case::offered; }
    bool isAvailable() const { return kind_ != Case::unavailable; }

    bool operator==(const AssistantHTTPOffer&) const = default;

private:
    AssistantHTTPOffer(Case kind, std::string text)
        : kind_(kind)
        , text_(std::move(text)) {}

    Case kind_;
    std::string text_;
};

} // namespace quorvel
