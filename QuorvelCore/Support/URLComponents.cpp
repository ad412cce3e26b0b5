#include "QuorvelCore/Support/URLComponents.h"

#include "QuorvelCore/Support/PercentEncoding.h"

#include <algorithm>
#include <charconv>

namespace quorvel {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%" and two hex
// digits.
bool allowed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool isIPLiteral(std::string_view host) {
    if (host.size() < 3 || host.front() != '[' || host.back() != ']') {
        return false;
    }
    const std::string_view inside = host.substr(1, host.size() - 2);
    // IPv6 in its hex-and-colon forms (an IPv4 tail included) or an "IPvFuture" literal.
    if (inside.front() == 'v' || inside.front() == 'V') {
        return allowed(inside.substr(1), ":") && inside.find('%') == std::string_view::npos;
    }
    return inside.find(':') != std::string_view::npos &&
           std::ranges::all_of(inside, [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

} // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLComponents url;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front())) {
        return std::nullopt;
    }
    url.scheme = std::string(text.substr(0, colon));
    if (!std::ranges::all_of(url.scheme, [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        })) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(colon + 1);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
        if (!allowed(*url.fragment, ":@/?")) {
            return std::nullopt;
        }
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
        if (!allowed(*url.query, ":@/?")) {
            return std::nullopt;
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            if (!allowed(userInfo, ":")) {
                return std::nullopt;
            }
            const std::size_t separator = userInfo.find(':');
            url.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) {
                url.password = std::string(userInfo.substr(separator + 1));
            }
        }
        // The port follows the last ":" that is outside an IP literal's brackets.
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        std::string_view host = authority;
        if (portColon != std::string_view::npos &&
            (bracket == std::string_view::npos || portColon > bracket)) {
            const std::string_view port = authority.substr(portColon + 1);
            if (!std::ranges::all_of(port, isDigit)) {
                return std::nullopt;
            }
            url.port = std::string(port);
            host = authority.substr(0, portColon);
        }
        if (host.starts_with('[') ? !isIPLiteral(host) : !allowed(host, "")) {
            return std::nullopt;
        }
        url.host = std::string(host);
    }
    if (!allowed(rest, ":@/")) {
        return std::nullopt;
    }
    url.path = std::string(rest);
    return url;
}

std::optional<URLComponents> URLComponents::parseServerAddress(std::string_view text) {
    std::optional<URLComponents> url = parse(text);
    if (!url || !url->host || url->host->empty() || url->host->find('%') != std::string::npos) {
        return std::nullopt;
    }
    if (url->host->starts_with("[v") || url->host->starts_with("[V")) {
        return std::nullopt;
    }
    if (url->port && !url->portNumber()) {
        return std::nullopt;
    }
    return url;
}

std::string URLComponents::decodedPath() const {
    return *PercentEncoding::decoded(path, {.keepMalformed = true});
}

std::optional<unsigned> URLComponents::portNumber() const {
    if (!port || port->empty() || port->size() > 5) {
        return std::nullopt;
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (error != std::errc{} || end != port->data() + port->size() || number > 65535) {
        return std::nullopt;
    }
    return number;
}

std::string URLComponents::text() const {
    std::string text = scheme + ":";
    if (host) {
        text += "//";
        if (user) {
            text += *user;
            if (password) {
                text += ":" + *password;
            }
            text += "@";
        }
        text += *host;
        if (port) {
            text += ":" + *port;
        }
    }
    text += path;
    if (query) {
        text += "?" + *query;
    }
    if (fragment) {
        text += "#" + *fragment;
    }
    return text;
}

} // namespace quorvel
