/*
 * Pins the wording and the icon of the question shown before a connection is opened, for both ways
 * of building it: from a pending OAuth authorization and from a connection record. Whole
 * ConsentRequest values are compared, so a change to a text, a button or the icon breaks an
 * expectation here. The two kinds differ in how far they rely on a name: one that a client gave
 * for itself is only quoted, with a caution, while one that Quorvel set on the connection can earn
 * an icon.
 */
#include "QuorvelCore/OAuth/ConsentRequest.h"

#include "QuorvelCore/OAuth/OAuthConsent.h"
#include "QuorvelCore/OAuth/SessionConsent.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ConsentRequest, TheOAuthKindNamesTheClientAndNeverShowsAnAssistantsIcon) {
    const Instant consentAskedAt = utcInstant(2026, 3, 11);
    // Only the name varies between calls; the id, redirect URI, state, challenge and time are
    // fillers that the expected texts don't show.
    const auto request = [&](std::string name) {
        return ConsentRequest::authorization(
            {"R", OAuthClient{"C", std::move(name), {"http://localhost/cb"}, consentAskedAt},
             "http://localhost/cb", "s", "c", consentAskedAt});
    };
    EXPECT_EQ(
        request("Probe"),
        (ConsentRequest{"An application calling itself \u201cProbe\u201d wants to connect",
                        "It will be able to use the apps you have switched on in Quorvel, and nothing else. "
                        "You can revoke it at any time in Settings \u2192 Connections.",
                        "Quorvel cannot check a name. Authorize this only if you were expecting it.",
                        std::nullopt, "Deny", "Authorize"}));
    // An empty name is replaced before quoting, so the title still reads as a sentence and the
    // substitute sits inside the quotation marks.
    EXPECT_EQ(request("").title,
              "An application calling itself \u201can unnamed application\u201d wants to connect");
    // A client calling itself after a known assistant proves nothing: the generic mark, and the note.
    const ConsentRequest claimed = request("Claude Code");
    EXPECT_EQ(claimed.icon, std::nullopt);
    EXPECT_EQ(claimed.note, std::string(OAuthConsent::nameNote));
    EXPECT_EQ(OAuthConsent::windowTitle, "Connect to Quorvel?");
    EXPECT_EQ(SessionConsent::windowTitle, "Connect to Quorvel?");
}

TEST(ConsentRequest, TheSessionKindShowsAnIconOnlyForAConnectionQuorvelSetUp) {
    const Instant consentAskedAt = utcInstant(2026, 3, 11);
    const auto row = [&](ConnectionName name, CredentialKind kind) {
        return HTTPConnection{"ID",           std::move(name), kind, CredentialHash::hashing("x"),
                              consentAskedAt, std::nullopt};
    };
    const ConsentRequest setUp = ConsentRequest::session(
        row(ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken));
    EXPECT_EQ(setUp, (ConsentRequest{
                         "\u201cCursor\u201d wants to connect",
                         "You asked Quorvel to check before an assistant connects. It will be able to use "
                         "the apps you have switched on, and nothing else.",
                         std::nullopt, Assistant(Assistant::cursor), "Deny", "Authorize"}));
    // The shared rows carry no name the assistant gave, so none is quoted.
    EXPECT_EQ(ConsentRequest::session(HTTPConnection::unkeyed(consentAskedAt)).title,
              "An assistant wants to connect");
    EXPECT_EQ(
        ConsentRequest::session(HTTPConnection::endpoint(CredentialHash::hashing("t"), consentAskedAt)).title,
        "An assistant wants to connect");

    // The icon: an assistant's only where Quorvel named the connection itself.
    struct Case {
        ConnectionName name;
        CredentialKind kind;
        std::optional<Assistant> icon;
    };
    // An icon needs both halves to fit: an assistant's name and a kind of endpointToken or
    // accessKey. The Cursor assistant under oauthToken or unkeyed gets none, and neither does
    // ConnectionName::other("Cursor"), although it spells the same word.
    const Case cases[] = {
        {ConnectionName::assistant(Assistant::cursor), CredentialKind::endpointToken, Assistant::cursor},
        {ConnectionName::assistant(Assistant::zed), CredentialKind::accessKey, Assistant::zed},
        {ConnectionName::assistant(Assistant::cursor), CredentialKind::oauthToken, std::nullopt},
        {ConnectionName::assistant(Assistant::cursor), CredentialKind::unkeyed, std::nullopt},
        {ConnectionName::other("Cursor"), CredentialKind::endpointToken, std::nullopt},
        {ConnectionName::other("Cursor"), CredentialKind::oauthToken, std::nullopt},
    };
    for (const Case& c : cases) {
        // Several rows share a name, so the trace adds the kind to tell which one failed.
        SCOPED_TRACE(c.name.displayName() + " " + std::string(rawValue(c.kind)));
        EXPECT_EQ(ConsentRequest::session(row(c.name, c.kind)).icon, c.icon);
    }
    EXPECT_EQ(ConsentRequest::session(HTTPConnection::unkeyed(consentAskedAt)).icon, std::nullopt);
}

} // namespace
} // namespace quorvel
