// The fixed values of the loopback HTTP endpoint and the pure helpers every part of it shares.
#include "QuorvelCore/Connections/HTTPDoor.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace quorvel::HTTPDoor {

namespace {

// Horizontal white space: space, tab, vertical tab and form feed; not line breaks.
bool isHorizontalSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace

std::string url(std::int64_t port) {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(endpoint);
}

std::optional<std::string> credential(const std::optional<std::string>& authorization) {
    if (!authorization) {
        return std::nullopt;
    }
    const std::string_view value = *authorization;
    const std::size_t schemeStart = value.find_first_not_of(' ');
    if (schemeStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t space = value.find(' ', schemeStart);
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::string scheme(value.substr(schemeStart, space - schemeStart));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "bearer") {
        return std::nullopt;
    }
    std::string_view rest = value.substr(space + 1);
    while (!rest.empty() && isHorizontalSpace(rest.front())) {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && isHorizontalSpace(rest.back())) {
        rest.remove_suffix(1);
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    return std::string(rest);
}

std::string unauthenticatedChallenge(std::int64_t port, bool advertisingApprovals) {
    if (!advertisingApprovals) {
        return std::string(authorizationScheme);
    }
    return "Bearer resource_metadata=\"http://127.0.0.1:" + std::to_string(port) +
           "/.well-known/oauth-protected-resource/mcp\"";
}

std::string_view unauthenticatedMessage(bool acceptingApprovals) {
    if (acceptingApprovals) {
        return "This request did not carry a credential Quorvel recognises. In Quorvel, open Settings \u2192 "
               "Connections, choose Add, then Other assistant, and connect again from there.";
    }
    return "This request did not carry a token Quorvel recognises. In Quorvel, open Settings \u2192 "
           "Connections, choose Add, and pick this assistant again. That page also shows the token, for "
           "anything Quorvel cannot configure itself.";
}

std::string windowlessUnauthenticatedMessage(bool acceptingApprovals, std::string_view tokenFile) {
    if (acceptingApprovals) {
        return "This request did not carry a credential Quorvel recognises. Quorvel runs without a window "
               "here, so nobody can approve a new assistant; use token mode (\"connections.auth\": "
               "\"token\") "
               "to connect one.";
    }
    return "This request did not carry a token Quorvel recognises. Send \"Authorization: Bearer <token>\", "
           "where the token is the \"secret\" in " +
           std::string(tokenFile) + ".";
}

bool holdsWholeHead(std::string_view came) {
    return came.find("\r\n\r\n") != std::string_view::npos;
}

bool isInitializeRequest(std::string_view body) {
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return false;
    }
    const auto id = json.find("id");
    if (id == json.end() || id->is_null()) {
        return false;
    }
    const auto method = json.find("method");
    return method != json.end() && method->is_string() &&
           method->get_ref<const std::string&>() == "initialize";
}

} // namespace quorvel::HTTPDoor
