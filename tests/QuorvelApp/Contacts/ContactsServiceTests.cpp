// The JSON layer of contacts_search over a scripted adapter.
#include "QuorvelApp/Contacts/ContactsService.h"
#include "QuorvelCore/Contacts/ContactsAccessError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

/// Answers every search with the same contacts (or error) and records the queries.
class CannedContactsAdapter final : public ContactsAdapter {
public:
    std::vector<ContactSummary> contacts;
    // When set, it takes precedence over `contacts`.
    std::optional<ContactsAccessError> failure;
    std::vector<std::string> queries;

    std::vector<ContactSummary> search(const std::string& query) override {
        // Recorded before the throw, so a search that fails is listed too.
        queries.push_back(query);
        if (failure) {
            throw *failure;
        }
        return contacts;
    }
};

// Leaves the organization, e-mails and phones empty, for tests that look only at ids and names.
ContactSummary contact(std::string id, std::string name) {
    return ContactSummary{std::move(id), std::move(name), std::nullopt, {}, {}};
}

// Reads the ids in the order of the array. `at` throws on a missing key, so an answer of the wrong
// shape fails the test instead of giving an empty list.
std::vector<std::string> idsIn(const std::string& text) {
    std::vector<std::string> ids;
    const auto json = nlohmann::json::parse(text);
    for (const auto& c : json.at("contacts")) {
        ids.push_back(c.at("id").get<std::string>());
    }
    return ids;
}

TEST(ContactsService, SortsByNameInTextOrderKeepingTheAdaptersOrderForEqualNames) {
    auto adapter = std::make_shared<CannedContactsAdapter>();
    // Ids 5 and 6 spell É as one code point and as E with a combining accent. Comparing plain
    // bytes would put 6, which starts with an ASCII E, between "Ann" and "Zoe"; the expected order
    // has it right after 5.
    adapter->contacts = {contact("1", "bea"),          contact("2", "Zoe"),
                         contact("3", "Ann"),          contact("4", "Zoe"),
                         contact("5", "\xC3\x89mile"), contact("6", "E\xCC\x81mile"),
                         contact("7", "(no name)"),    contact("8", "ann")};
    ContactsService service(adapter);
    // Capitals before lower case; "(" before letters; É after every ASCII letter; the two spellings of Émile
    // are equal and keep the adapter's order; the two Zoes too.
    EXPECT_EQ(idsIn(service.searchJSON("x")),
              (std::vector<std::string>{"7", "3", "2", "4", "8", "1", "5", "6"}));
    EXPECT_EQ(adapter->queries, std::vector<std::string>{"x"});
}

TEST(ContactsService, EncodesTheWholeAnswer) {
    auto adapter = std::make_shared<CannedContactsAdapter>();
    // Given as Bo, then Al, so the text below also shows the sorting. It fixes the layout too: a
    // contact without an organization has no such key instead of a null, empty lists stay as `[]`,
    // the slash in the id is not escaped, and the query keeps its spaces.
    adapter->contacts = {ContactSummary{"c/2", "Bo", "Acme", {"bo@acme.test"}, {"+1 555"}},
                         contact("c1", "Al")};
    EXPECT_EQ(ContactsService(adapter).searchJSON(" a "), R"({
  "contacts": [
    {
      "emails": [],
      "id": "c1",
      "name": "Al",
      "phones": []
    },
    {
      "emails": [
        "bo@acme.test"
      ],
      "id": "c/2",
      "name": "Bo",
      "organization": "Acme",
      "phones": [
        "+1 555"
      ]
    }
  ],
  "count": 2,
  "query": " a "
})");
}

TEST(ContactsService, AnEmptyAnswer) {
    auto adapter = std::make_shared<CannedContactsAdapter>();
    // No match is an ordinary answer with all three keys present, not an error.
    const auto json = nlohmann::json::parse(ContactsService(adapter).searchJSON(""));
    EXPECT_EQ(json.at("count"), 0);
    EXPECT_EQ(json.at("query"), "");
    EXPECT_TRUE(json.at("contacts").empty());
}

TEST(ContactsService, PassesAdapterErrorsOnUnchanged) {
    auto adapter = std::make_shared<CannedContactsAdapter>();
    adapter->failure = ContactsAccessError::denied();
    ContactsService service(adapter);
    try {
        service.searchJSON("Ann");
        FAIL() << "expected the adapter's error";
    } catch (const ContactsAccessError& error) {
        // Both kind and text are compared, so wrapping the error or rewording it in the service
        // would fail the test.
        EXPECT_EQ(error.kind(), ContactsAccessError::Case::denied);
        EXPECT_EQ(std::string(error.what()), ContactsAccessError::denied().what());
    }
}

} // namespace
} // namespace quorvel
