#include "QuorvelCore/Network/UrlComponents.h"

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

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

/// Whether `text` consists of unreserved characters, sub-delimiters, well-formed escapes and the characters
/// of `extra`.
bool wellFormed(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

/// Decodes the escapes of a text `wellFormed` accepted.
std::string decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool validScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) {
        return false;
    }
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

bool validHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    if (host.front() == '[') {
        if (host.size() < 4 || host.back() != ']') {
            return false;
        }
        for (char c : host.substr(1, host.size() - 2)) {
            if (!isHexDigit(c) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    for (char c : host) {
        if (!isUnreserved(c) && !isSubDelim(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    UrlComponents url;

    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || !validScheme(text.substr(0, schemeEnd))) {
        return std::nullopt;
    }
    url.scheme = std::string(text.substr(0, schemeEnd));
    std::string_view rest = text.substr(schemeEnd + 3);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!wellFormed(fragment, ":@/?")) {
            return std::nullopt;
        }
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!wellFormed(query, ":@/?")) {
            return std::nullopt;
        }
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }

    const std::size_t pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    const std::string_view rawPath =
        pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
    if (!wellFormed(rawPath, ":@/")) {
        return std::nullopt;
    }
    url.rawPath = std::string(rawPath);
    url.path = decoded(rawPath);

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        if (!wellFormed(userInfo, ":")) {
            return std::nullopt;
        }
        const std::size_t colon = userInfo.find(':');
        url.user = decoded(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) {
            url.password = decoded(userInfo.substr(colon + 1));
        }
        authority = authority.substr(at + 1);
    }

    std::string_view host = authority;
    const std::size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && authority.find(']', portColon) == std::string_view::npos) {
        const std::string_view portText = authority.substr(portColon + 1);
        unsigned port = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || portText.size() > 5 || error != std::errc{} ||
            end != portText.data() + portText.size() || port > 65535) {
            return std::nullopt;
        }
        url.port = port;
        host = authority.substr(0, portColon);
    }
    if (!validHost(host)) {
        return std::nullopt;
    }
    url.host = std::string(host);
    return url;
}

} // namespace quorvel
