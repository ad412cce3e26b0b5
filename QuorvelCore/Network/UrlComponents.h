#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The parts of an absolute URL of the form scheme "://" [userinfo "@"] host [":" port] path ["?" query]
/// ["#" fragment], read strictly: only the characters RFC 3986 allows, well-formed percent escapes, a
/// registered name or bracketed IPv6 host without escapes, a decimal port of at most 65535.
struct UrlComponents {
    /// As written (letter case kept).
    std::string scheme;
    /// Set when the address carries a user name.
    std::optional<std::string> user;
    /// Set when the address carries a password (after the user name's ":").
    std::optional<std::string> password;
    /// As written (letter case kept); IPv6 addresses keep their brackets.
    std::string host;
    std::optional<unsigned> port;
    /// The path as written, escapes kept.
    std::string rawPath;
    /// The path with its escapes decoded.
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// Nothing when `text` is not such an address.
    static std::optional<UrlComponents> parse(std::string_view text);

    bool operator==(const UrlComponents&) const = default;
};

} // namespace quorvel
