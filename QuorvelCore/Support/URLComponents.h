#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// An absolute URI split into its components by the generic syntax of RFC 3986: scheme, authority (user,
/// password, host, port), path, query and fragment, each exactly as written (nothing decoded or
/// normalised). Only what the grammar allows parses: a space, a control, a non-ASCII byte or a malformed
/// percent-escape anywhere refuses the text.
struct URLComponents {
    std::string scheme;
    /// The user information before ":" and after it; both absent without an "@" in the authority.
    std::optional<std::string> user;
    std::optional<std::string> password;
    /// Absent without an authority ("//"); an IPv6 literal keeps its brackets. May be empty ("http:///x").
    std::optional<std::string> host;
    /// The digits after the host's ":"; absent without one.
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    /// The components of `text`; nothing when it is no absolute URI.
    static std::optional<URLComponents> parse(std::string_view text);

    /// The components of an address that names a server: as `parse`, and also an authority with a
    /// non-empty host that holds no escapes (an IP literal only in its IPv6 form) and, when a port is
    /// given, a decimal number of at most 65535.
    static std::optional<URLComponents> parseServerAddress(std::string_view text);

    /// The text the components stand for.
    std::string text() const;

    /// `path` with its percent-escapes decoded.
    std::string decodedPath() const;

    /// `port` as a number; nothing when absent, empty or above 65535.
    std::optional<unsigned> portNumber() const;

    bool operator==(const URLComponents&) const = default;
};

} // namespace quorvel
