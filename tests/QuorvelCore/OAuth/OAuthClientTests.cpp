/*
 * Checks how registered OAuth clients are held, named, announced and saved. OAuthClientTable
 * bounds the list and trims names, OAuthClient turns an entry into a display name and a JSON
 * registration answer, and OAuthClientStoreFile writes a list to text and reads it back. The
 * answer and the saved text are compared byte for byte, so member order, spacing and escaping must
 * stay stable. Times can be finer in memory than in either output, which both cut down to whole
 * seconds.
 */
#include "QuorvelCore/OAuth/OAuthClientStoreFile.h"
#include "QuorvelCore/OAuth/OAuthClientTable.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Has no fraction of a second, so it survives the saved form unchanged; tests add a fraction where
// the cut matters.
const Instant clientsStart = utcInstant(2026, 3, 11, 9, 30);

OAuthClient client(std::string id, std::string name = "Probe") {
    return {std::move(id), std::move(name), {"http://127.0.0.1:8080/callback"}, clientsStart};
}

TEST(OAuthClientTable, KeepsTheSixteenNewest) {
    OAuthClientTable table;
    for (int i = 1; i <= 17; ++i) {
        // All seventeen share one instant, so the order of registration, not the time, settles
        // which entry is oldest. The seventeenth pushes out id-1 and leaves id-2 to id-17, oldest
        // first.
        table.registerClient("c", {"http://localhost/cb"}, clientsStart, "id-" + std::to_string(i));
    }
    ASSERT_EQ(table.clients().size(), 16u);
    EXPECT_EQ(table.clients().front().id, "id-2");
    EXPECT_EQ(table.clients().back().id, "id-17");
    EXPECT_FALSE(table.client("id-1"));
    EXPECT_TRUE(table.client("id-2"));
}

TEST(OAuthClientTable, LookupIsExactAndNamesAreTrimmed) {
    OAuthClientTable table;
    // Whitespace is cut at the ends only: the two inner spaces stay. The blank name further down
    // shows that the line separator U+2028 is trimmed too.
    const OAuthClient added =
        table.registerClient(" \t Claude  Code \n", {"http://localhost/cb"}, clientsStart, "AbC");
    EXPECT_EQ(added.name, "Claude  Code");
    EXPECT_EQ(table.client("AbC"), added);
    EXPECT_FALSE(table.client("abc"));
    EXPECT_FALSE(table.client(""));

    const OAuthClient blank =
        table.registerClient(" \n\u2028 ", {"http://localhost/cb"}, clientsStart, "blank");
    EXPECT_EQ(blank.name, "");
    // The stored name stays empty and the substitute appears on display; the registration answer
    // and the saved file carry the empty name.
    EXPECT_EQ(blank.displayName(), "an unnamed application");
    EXPECT_EQ(added.displayName(), "Claude  Code");
}

TEST(OAuthClient, NamesStandForAssistantsOnlyByDescription) {
    // The match goes by the name the client sent. The id plays no part, since all three clients
    // here share one.
    EXPECT_EQ(client("a", "claude-code").assistant(), Assistant(Assistant::claudeCode));
    EXPECT_FALSE(client("a", "Some Tool").assistant());
    EXPECT_FALSE(client("a", "").assistant());
}

TEST(OAuthClient, RegistrationAnswerGoldenBytes) {
    // The time is 1.9 s after the epoch and the answer says 1: fractions are dropped, not rounded.
    // The second URI checks that quotation marks are escaped while slashes stay plain.
    const OAuthClient unnamed{"3F2504E0-4F89-41D3-9A0C-0305E82C3301",
                              "",
                              {"http://127.0.0.1:8080/cb", "http://localhost/x?y=\"1\""},
                              instantFromUnixSeconds(0) + std::chrono::milliseconds(1900)};
    EXPECT_EQ(unnamed.registrationResponse(), "{\n"
                                              "  \"client_id\": \"3F2504E0-4F89-41D3-9A0C-0305E82C3301\",\n"
                                              "  \"client_id_issued_at\": 1,\n"
                                              "  \"client_name\": \"\",\n"
                                              "  \"redirect_uris\": [\n"
                                              "    \"http://127.0.0.1:8080/cb\",\n"
                                              "    \"http://localhost/x?y=\\\"1\\\"\"\n"
                                              "  ],\n"
                                              "  \"grant_types\": [\n"
                                              "    \"authorization_code\"\n"
                                              "  ],\n"
                                              "  \"response_types\": [\n"
                                              "    \"code\"\n"
                                              "  ],\n"
                                              "  \"token_endpoint_auth_method\": \"none\"\n"
                                              "}");
    // 1773221400 is clientsStart, 2026-03-11 09:30:00 UTC, in Unix seconds.
    EXPECT_NE(client("C", "Probe").registrationResponse().find("\"client_id_issued_at\": 1773221400,"),
              std::string::npos);
}

TEST(OAuthClientStoreFile, GoldenTextAndRoundTrip) {
    const OAuthClient first{
        "C1", "Probe", {"http://127.0.0.1:8080/cb", "http://localhost/x?y=1"}, clientsStart};
    // 1,900,000 microseconds is 1.9 s, saved as 09:30:01Z. The round trip loses 0.9 s, which is
    // why this client is checked by its time below and not compared whole.
    const OAuthClient second{
        "C2", "", {"http://[::1]:9/cb"}, clientsStart + std::chrono::microseconds(1'900'000)};
    const std::string text = OAuthClientStoreFile::encode({first, second});
    EXPECT_EQ(text,
              R"({"clients":[{"id":"C1","name":"Probe","redirectURIs":["http://127.0.0.1:8080/cb",)"
              R"("http://localhost/x?y=1"],"registeredAt":"2026-03-11T09:30:00Z"},{"id":"C2","name":"",)"
              R"("redirectURIs":["http://[::1]:9/cb"],"registeredAt":"2026-03-11T09:30:01Z"}],"version":1})");
    const std::vector<OAuthClient> back = OAuthClientStoreFile::decode(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], first);
    EXPECT_EQ(back[1].registeredAt, clientsStart + std::chrono::seconds(1));
    EXPECT_EQ(OAuthClientStoreFile::encode({}), R"({"clients":[],"version":1})");
}

TEST(OAuthClientStoreFile, RefusesOtherVersionsAndMalformedText) {
    // A well-formed file of another version raises StoreFormatError, which carries the version
    // found, so a caller can tell it from damaged text, which raises DecodingError.
    try {
        OAuthClientStoreFile::decode(R"({"clients":[],"version":2})");
        FAIL() << "version 2 was read";
    } catch (const OAuthClientStoreFile::StoreFormatError& error) {
        EXPECT_EQ(error.found(), 2);
        EXPECT_STREQ(error.what(),
                     "the saved registrations are version 2, and this version of Quorvel reads version 1");
    }
    // In order: no version, cut-off text, a client without registeredAt, a time with a fraction of
    // a second, and an id of the wrong type. The saved form has whole seconds, and decode accepts
    // nothing finer.
    const char* malformed[] = {
        R"({"clients":[]})",
        "{",
        R"({"clients":[{"id":"C","name":"n","redirectURIs":[]}],"version":1})",
        R"({"clients":[{"id":"C","name":"n","redirectURIs":[],"registeredAt":"2026-03-11T09:30:00.5Z"}],"version":1})",
        // The clients' error wins over the version's.
        R"({"clients":[{"id":1}],"version":2})",
    };
    for (const char* text : malformed) {
        try {
            OAuthClientStoreFile::decode(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const OAuthClientStoreFile::StoreFormatError&) {
            ADD_FAILURE() << "version error for: " << text;
        } catch (const DecodingError&) {
        }
    }
    // Members the file does not know are ignored.
    EXPECT_EQ(OAuthClientStoreFile::decode(R"({"clients":[],"version":1,"extra":true})").size(), 0u);
}

} // namespace
} // namespace quorvel
