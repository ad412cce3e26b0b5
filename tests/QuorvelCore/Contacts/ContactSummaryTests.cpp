// Which contacts a search matches.
#include "QuorvelCore/Contacts/ContactSummary.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const ContactSummary kAnn{"1",
                          "Ann \xC3\x89lise Smith",
                          "Blue Harbour Ltd",
                          {"ann@Example.org"},
                          {"+44 (20) 7946-0018", "ext X12"}};

TEST(ContactMatch, Table) {
    struct Case {
        std::string query;
        bool matches;
    };
    const Case cases[] = {
        {"", false},
        {" ", true},             // the name holds a space
        {"ANN", true},           // capitals match lower case
        {"\xC3\xA9lise", true},  // lower-cased É
        {"e\xCC\x81lise", true}, // the same, decomposed
        {"harbour", true},       // organization only
        {"example.org", true},   // e-mail, lower-cased
        {"7946-0018", true},     // a stretch of the stored phone
        {"79460018", false},     // digits without the stored punctuation
        {"(20)", true},
        {"x12", false}, // phones are not lower-cased: the stored X stays capital
        {"X12", false}, // ...and the query is
        {"zed", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kAnn.matches(c.query), c.matches) << "query: \"" << c.query << "\"";
    }
}

TEST(ContactMatch, PhoneLettersMatchOnlyInLowerCase) {
    ContactSummary c{"2", "Bo", std::nullopt, {}, {"1-800-flowers"}};
    EXPECT_TRUE(c.matches("FLOWERS"));
    ContactSummary upper{"3", "Bo", std::nullopt, {}, {"1-800-FLOWERS"}};
    EXPECT_FALSE(upper.matches("flowers"));
}

} // namespace
} // namespace quorvel
