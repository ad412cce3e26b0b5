/*
 * Holds the replies of OAuthReply to exact bytes: status, headers and body for HTML pages, JSON
 * objects, redirects and refused methods. The page tests assemble the expected body from shared
 * head and style pieces, so a changed space in the markup fails here, while the JSON tests spell
 * their bodies out. Every reply compared carries Cache-Control: no-store. The last two tests cover
 * the helpers around the replies: adding query items to an address, and turning error codes to
 * text and back.
 */
#include "QuorvelCore/OAuth/OAuthReply.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const OAuthReply::Headers jsonHeaders{{"Cache-Control", "no-store"}, {"Content-Type", "application/json"}};
const OAuthReply::Headers htmlHeaders{{"Cache-Control", "no-store"},
                                      {"Content-Type", "text/html; charset=utf-8"}};

// Kept apart from pageStyle because the title, and on the waiting page the refresh tag too, stands
// between the two pieces.
const std::string pageHead = "<!doctype html>\n"
                             "<html lang=\"en\">\n"
                             "<head>\n"
                             "<meta charset=\"utf-8\">\n"
                             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n";
const std::string pageStyle = "<style>\n"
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

TEST(OAuthReply, PageGoldenBytesWithEscapes) {
    // Both arguments carry characters that HTML reserves. The ampersand, double quotes and angle
    // brackets become entities, in the title tag as well as the heading, while the apostrophe
    // passes through as it is.
    const OAuthReply page = OAuthReply::page(403, "Tom & \"Jerry\"", "a <b> it's");
    EXPECT_EQ(page.status, 403);
    EXPECT_EQ(page.headers, htmlHeaders);
    EXPECT_EQ(page.body, pageHead + "<title>Tom &amp; &quot;Jerry&quot;</title>\n" + pageStyle +
                             "<h1>Tom &amp; &quot;Jerry&quot;</h1>\n"
                             "<p>a &lt;b&gt; it's</p>\n"
                             "</main>\n"
                             "</body>\n"
                             "</html>");
    // 23 lines without a refresh, and no line feed after the last.
    EXPECT_EQ(std::count(page.body.begin(), page.body.end(), '\n'), 22);
}

TEST(OAuthReply, WaitingPageRefreshesItsPoll) {
    // The id ends up inside an attribute, so its ampersand must read &amp; there; the browser
    // decodes it again before it loads the address. The tag reloads /authorize after one second
    // with the same id, which is how the page keeps polling without a script.
    const OAuthReply page = OAuthReply::waiting("A-1&b");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers, htmlHeaders);
    EXPECT_EQ(page.body,
              pageHead +
                  "<meta http-equiv=\"refresh\" content=\"1;url=/authorize?quorvel_waiting=A-1&amp;b\">\n"
                  "<title>Quorvel is asking</title>\n" +
                  pageStyle +
                  "<h1>Quorvel is asking</h1>\n"
                  "<p>Answer in the Quorvel window on this computer. This page will follow you back to your "
                  "assistant.</p>\n"
                  "</main>\n"
                  "</body>\n"
                  "</html>");
}

TEST(OAuthReply, JSONKindsGoldenBytes) {
    const OAuthReply problem =
        OAuthReply::problem(400, OAuthErrorCode::invalidGrant, "redirect_uri \"x\" / \u00e9");
    EXPECT_EQ(problem.status, 400);
    EXPECT_EQ(problem.headers, jsonHeaders);
    EXPECT_EQ(problem.body,
              "{\n  \"error\": \"invalid_grant\",\n  \"error_description\": \"redirect_uri \\\"x\\\" / "
              "\u00e9\"\n}");

    const OAuthReply token = OAuthReply::token("quorvel_abc");
    EXPECT_EQ(token.status, 200);
    EXPECT_EQ(token.headers, jsonHeaders);
    EXPECT_EQ(token.body, "{\n  \"access_token\": \"quorvel_abc\",\n  \"token_type\": \"Bearer\"\n}");

    EXPECT_EQ(OAuthReply::json(201, "{}"), (OAuthReply{201, jsonHeaders, "{}"}));
}

TEST(OAuthReply, RedirectAndMethodNotAllowed) {
    EXPECT_EQ(
        OAuthReply::redirect("http://localhost/cb?code=1"),
        (OAuthReply{302, {{"Cache-Control", "no-store"}, {"Location", "http://localhost/cb?code=1"}}, ""}));
    // The argument goes into Allow, which HTTP requires on a 405 reply; the body stays empty.
    EXPECT_EQ(OAuthReply::methodNotAllowed("POST"),
              (OAuthReply{405, {{"Allow", "POST"}, {"Cache-Control", "no-store"}}, ""}));
}

TEST(OAuthReply, AppendingQueryItems) {
    struct Case {
        std::string address;
        OAuthReply::QueryItems items;
        std::string expected;
    };
    // The separator depends on the address: "?" when it has no query, "&" after an existing item,
    // and nothing when it already ends in "?". Items go before a fragment, since text after "#"
    // never reaches the server. Values are percent-encoded byte by byte, so a space becomes %20
    // rather than "+", and the two UTF-8 bytes of é become %C3%A9. An address that can't be parsed
    // comes back unchanged.
    const Case cases[] = {
        {"http://localhost:8080/cb",
         {{"code", "quorvel_x-Y_z"}, {"state", "s 1"}},
         "http://localhost:8080/cb?code=quorvel_x-Y_z&state=s%201"},
        {"http://localhost/cb?keep=1", {{"code", "c"}}, "http://localhost/cb?keep=1&code=c"},
        {"http://localhost/cb?", {{"code", "c"}}, "http://localhost/cb?code=c"},
        {"http://localhost/cb#frag", {{"code", "c"}}, "http://localhost/cb?code=c#frag"},
        {"http://localhost/cb",
         {{"error_description", "say \"no\" & +=?/#%"}},
         "http://localhost/cb?error_description=say%20%22no%22%20%26%20%2B%3D%3F%2F%23%25"},
        {"http://localhost/cb", {{"state", "\u00e9"}}, "http://localhost/cb?state=%C3%A9"},
        {"not a url", {{"code", "c"}}, "not a url"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OAuthReply::appending(c.items, c.address), c.expected) << c.address;
    }
}

TEST(OAuthReply, ErrorCodesRoundTrip) {
    for (const char* raw :
         {"invalid_request", "invalid_client", "invalid_grant", "unauthorized_client",
          "unsupported_grant_type", "unsupported_response_type", "access_denied", "temporarily_unavailable",
          "server_error", "invalid_client_metadata", "invalid_redirect_uri"}) {
        const auto code = oauthErrorCodeFromRawValue(raw);
        // ASSERT rather than EXPECT, because the next line dereferences the optional and must not
        // run when it is empty.
        ASSERT_TRUE(code) << raw;
        EXPECT_EQ(rawValue(*code), raw);
    }
    // Matching is case-sensitive, and a code outside the list gives no value instead of a default.
    EXPECT_FALSE(oauthErrorCodeFromRawValue("Invalid_Grant"));
    EXPECT_FALSE(oauthErrorCodeFromRawValue("invalid_scope"));
}

} // namespace
} // namespace quorvel
