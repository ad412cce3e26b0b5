/*
 * Builds the answers an OAuth authorization server gives, as plain values of status, headers and
 * body; nothing here writes to a connection. Errors and tokens are put together as JSON objects
 * and go through json, while browser pages go through page, which escapes the texts it is handed.
 * Redirects and the 405 answer carry their content in a header and leave the body empty. The
 * header sets of the two body kinds are shared constants, copied into each reply. A redirect takes
 * its address as it stands, so query items have to be added beforehand, which is what appending
 * does.
 */
#include "QuorvelCore/OAuth/OAuthReply.h"

#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/OAuth/OAuthDoor.h"
#include "QuorvelCore/Support/PercentEncoding.h"
#include "QuorvelCore/Support/URLComponents.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <array>

namespace quorvel {
namespace {

// Indexed by the numeric value of OAuthErrorCode, so the strings must keep the order of the
// enumerators: invalidGrant is 2 and finds "invalid_grant". A code inserted in only one of the two
// places would shift the meaning of those after it.
constexpr std::array<std::string_view, 11> errorCodes{
    "invalid_request",         "invalid_client",          "invalid_grant",
    "unauthorized_client",     "unsupported_grant_type",  "unsupported_response_type",
    "access_denied",           "temporarily_unavailable", "server_error",
    "invalid_client_metadata", "invalid_redirect_uri",
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const OAuthReply::Headers& jsonHeaders() {
    static const OAuthReply::Headers headers{{"Content-Type", "application/json"},
                                             {"Cache-Control", "no-store"}};
    return headers;
}

const OAuthReply::Headers& htmlHeaders() {
    static const OAuthReply::Headers headers{{"Content-Type", "text/html; charset=utf-8"},
                                             {"Cache-Control", "no-store"}};
    return headers;
}

// "&" first, so that the entities of the later replacements are not escaped again.
std::string escapedHTML(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the source characters: an ampersand grows from one character to five, and
    // those five are not scanned again. Apostrophes pass through unchanged, so an attribute that
    // takes the result needs double quotes around it.
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

// The view points into a string literal, so it outlives the call. A value cast from beyond the
// table makes at throw std::out_of_range.
std::string_view rawValue(OAuthErrorCode code) {
    return errorCodes.at(static_cast<std::size_t>(code));
}

// The inverse of rawValue: the index found is the enumerator's value, so "access_denied" at index
// 6 gives accessDenied.
std::optional<OAuthErrorCode> oauthErrorCodeFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < errorCodes.size(); ++i) {
        if (errorCodes[i] == raw) {
            return static_cast<OAuthErrorCode>(i);
        }
    }
    return std::nullopt;
}

std::string OAuthReply::text() const {
    return unicode::repairedUtf8(body);
}

OAuthReply OAuthReply::json(int status, std::string_view json) {
    return {status, jsonHeaders(), std::string(json)};
}

OAuthReply OAuthReply::problem(int status, OAuthErrorCode code, std::string_view description) {
    return json(status,
                JSONText::object({
                                     {"error", JSONText::string(std::string(rawValue(code)))},
                                     {"error_description", JSONText::string(std::string(description))},
                                 })
                    .encoded(true, 0));
}

OAuthReply OAuthReply::token(std::string_view secret) {
    return json(200, JSONText::object({
                                          {"access_token", JSONText::string(std::string(secret))},
                                          {"token_type", JSONText::string("Bearer")},
                                      })
                         .encoded(true, 0));
}

OAuthReply OAuthReply::redirect(std::string_view location) {
    return {302, {{"Location", std::string(location)}, {"Cache-Control", "no-store"}}, ""};
}

OAuthReply OAuthReply::page(int status, std::string_view title, std::string_view message,
                            const std::optional<std::string>& refreshing) {
    const std::string escapedTitle = escapedHTML(title);
    std::string html = "<!doctype html>\n"
                       "<html lang=\"en\">\n"
                       "<head>\n"
                       "<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
    if (refreshing) {
        // The address is escaped for the quoted attribute: an ampersand in its query becomes an
        // entity, which the browser turns back before it loads the address.
        html += "<meta http-equiv=\"refresh\" content=\"" +
                std::to_string(OAuthDoor::waitingRefresh.count()) + ";url=" + escapedHTML(*refreshing) +
                "\">\n";
    }
    html += "<title>" + escapedTitle + "</title>\n";
    html += "<style>\n"
            ":root { color-scheme: light dark }\n"
            "body { font: 16px/1.5 -apple-system, system-ui, sans-serif;\n"
            "       margin: 0; display: grid; place-items: center;\n"
            "       min-height: 100vh; padding: 24px }\n"
            "main { max-width: 32rem }\n"
            "h1 { font-size: 1.25rem; margin: 0 0 0.5rem }\n"
            "p { margin: 0; opacity: 0.8 }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<main>\n";
    html += "<h1>" + escapedTitle + "</h1>\n";
    html += "<p>" + escapedHTML(message) + "</p>\n";
    html += "</main>\n"
            "</body>\n"
            "</html>";
    return {status, htmlHeaders(), std::move(html)};
}

// page escapes the address for HTML but does not percent-encode it, so the id must already be fit
// to stand as a query value.
OAuthReply OAuthReply::waiting(std::string_view id) {
    return page(200, OAuthConsent::browserTitle, OAuthConsent::browserBody,
                std::string(OAuthDoor::authorizationEndpoint) + "?" +
                    std::string(OAuthDoor::waitingParameter) + "=" + std::string(id));
}

OAuthReply OAuthReply::methodNotAllowed(std::string_view allow) {
    return {405, {{"Allow", std::string(allow)}, {"Cache-Control", "no-store"}}, ""};
}

std::string OAuthReply::appending(const QueryItems& items, std::string_view address) {
    std::optional<URLComponents> url = URLComponents::parse(address);
    if (!url) {
        return std::string(address);
    }
    // A missing query and an empty one start alike, so the first item gets no "&" in front. With
    // "a=1" present, the item "code" with value "x y" gives "a=1&code=x%20y".
    std::string query = url->query.value_or("");
    for (const auto& [name, value] : items) {
        if (!query.empty()) {
            query += '&';
        }
        query += PercentEncoding::encoded(name, PercentEncoding::Unreserved::rfc3986) + "=" +
                 PercentEncoding::encoded(value, PercentEncoding::Unreserved::rfc3986);
    }
    // Without items the query is left as parsed, so an address that has none is not given an empty
    // one.
    if (!items.empty()) {
        url->query = std::move(query);
    }
    return url->text();
}

} // namespace quorvel
