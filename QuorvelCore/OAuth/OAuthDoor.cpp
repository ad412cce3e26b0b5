/*
 * Derives the server's addresses from a port, prints the discovery documents from them, and
 * decides which origins and redirect URIs count as local. Both documents and the endpoint
 * addresses are built on the issuer, so the base a client discovers is the one the endpoints
 * carry. The origin and redirect checks share one host list, but the redirect check also limits
 * characters, scheme and user information. Nothing is kept between calls.
 */
#include "QuorvelCore/OAuth/OAuthDoor.h"

#include "QuorvelCore/Connections/HTTPDoor.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Support/URLComponents.h"

#include <algorithm>

namespace quorvel::OAuthDoor {
namespace {

// Changes the letters A to Z and leaves other bytes alone, so the result does not depend on the
// locale and multi-byte UTF-8 text passes through intact.
std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

bool isAllowedHost(std::string_view host) {
    const std::vector<std::string> hosts = allowedRedirectHosts();
    // The whole host must match an entry. "LOCALHOST" passes once lower-cased, while
    // "localhost.example" does not, since neither prefixes nor suffixes count.
    return std::ranges::find(hosts, asciiLowercased(host)) != hosts.end();
}

} // namespace

std::string issuer(std::int64_t port) {
    // The address goes in without brackets, which is valid only because the first loopback address
    // is IPv4. Putting an IPv6 address first in that list would produce a malformed URL here.
    return "http://" + std::string(HTTPDoor::loopbackAddresses.front()) + ":" + std::to_string(port);
}

std::string resource(std::int64_t port) {
    return HTTPDoor::url(port);
}

std::string url(std::string_view path, std::int64_t port) {
    return issuer(port) + std::string(path);
}

std::string protectedResourceMetadata(std::int64_t port) {
    return JSONText::object({
                                {"resource", JSONText::string(resource(port))},
                                {"authorization_servers", JSONText::array({JSONText::string(issuer(port))})},
                                {"bearer_methods_supported", JSONText::array({JSONText::string("header")})},
                            })
        .encoded(true, 0);
}

std::string authorizationServerMetadata(std::int64_t port) {
    // The "supported" members of this document are lists, so each single value is wrapped in an
    // array of one.
    const auto one = [](std::string_view value) {
        return JSONText::array({JSONText::string(std::string(value))});
    };
    return JSONText::object(
               {
                   {"issuer", JSONText::string(issuer(port))},
                   {"authorization_endpoint", JSONText::string(url(authorizationEndpoint, port))},
                   {"token_endpoint", JSONText::string(url(tokenEndpoint, port))},
                   {"registration_endpoint", JSONText::string(url(registrationEndpoint, port))},
                   {"response_types_supported", one(responseType)},
                   {"grant_types_supported", one(grantType)},
                   {"code_challenge_methods_supported", one(codeChallengeMethod)},
                   {"token_endpoint_auth_methods_supported", one(tokenEndpointAuthMethod)},
               })
        .encoded(true, 0);
}

std::vector<std::string> allowedRedirectHosts() {
    std::vector<std::string> hosts;
    for (std::string_view address : HTTPDoor::loopbackAddresses) {
        hosts.emplace_back(address);
        // A colon marks an IPv6 address. It is listed bare and in brackets, as "::1" and "[::1]",
        // so the match holds whichever form a parsed host has.
        if (address.find(':') != std::string_view::npos) {
            hosts.push_back("[" + std::string(address) + "]");
        }
    }
    hosts.emplace_back("localhost");
    return hosts;
}

bool isAllowedOrigin(const std::optional<std::string>& origin) {
    // Programs other than browsers commonly send no Origin header, so its absence cannot be a
    // reason to refuse.
    if (!origin || origin->empty()) {
        return true;
    }
    // Browsers send the literal "null" for opaque origins, such as a sandboxed frame, which say
    // nothing about where the page came from.
    if (*origin == "null") {
        return false;
    }
    const std::optional<URLComponents> parsed = URLComponents::parse(*origin);
    return parsed && parsed->host && !parsed->host->empty() && isAllowedHost(*parsed->host);
}

bool isAllowedRedirectURI(std::string_view uri) {
    // Runs on the raw text before parsing, so spaces, line breaks and other control characters are
    // refused whatever the parser would make of them. The backslash is excluded because some URL
    // parsers read it as a slash and would find a different host. An empty URI passes this test
    // and is left to the checks below.
    const bool visibleASCII = std::ranges::all_of(uri, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x21 && byte <= 0x7e && c != '@' && c != '\\';
    });
    if (!visibleASCII) {
        return false;
    }
    const std::optional<URLComponents> parsed = URLComponents::parse(uri);
    if (!parsed || asciiLowercased(parsed->scheme) != "http" || parsed->user || parsed->password) {
        return false;
    }
    return parsed->host && !parsed->host->empty() && isAllowedHost(*parsed->host);
}

std::string redirectURIRefusal(std::string_view uri) {
    return "Quorvel sends authorization codes only to this computer: a redirect URI must be http:// on "
           "127.0.0.1, "
           "localhost or ::1. Refused: " +
           std::string(uri);
}

} // namespace quorvel::OAuthDoor
