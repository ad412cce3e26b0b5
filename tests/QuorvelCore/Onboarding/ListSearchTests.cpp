/*
 * Checks the search used on the lists of apps and assistants. A table first fixes the rule for one
 * query against a set of fields, then two tests apply it to display names and blurbs and check
 * that filtering keeps the order given. The query is trimmed, then sought as one unbroken piece,
 * ignoring case and accents.
 */
#include "QuorvelCore/Onboarding/ListSearch.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct ListSearchRow {
    std::string_view query;
    std::vector<std::string_view> fields;
    bool matches;
};

TEST(ListSearch, MatchRuleOverFields) {
    // An empty query matches even without fields, while "x" without fields can't. Ärger matches
    // through "arger", not "aerger", because an accent is dropped and not spelled out; ß, by
    // contrast, does fold to "ss". The asterisk is an ordinary character, not a wildcard.
    const ListSearchRow rows[] = {
        // Trimming: white space and line breaks at the ends go, inner spaces stay and must match.
        {"", {}, true},
        {" \n\t\u2028", {}, true},
        {" \n ", {"anything"}, true},
        {"x", {}, false},
        {"  café \n", {"Le Café"}, true},
        {"le café", {"Le Café"}, true},
        {"lecafé", {"Le Café"}, false},
        {"le  café", {"Le Café"}, false},
        // Letter case and diacritics in either direction, composed or not.
        {"CAFE", {"Le Café"}, true},
        {"cafe\u0301", {"Le Cafe"}, true},
        {"Zoë", {"zoe and friends"}, true},
        {"Ärger", {"kein aerger, nur arger"}, true},
        {"STRASSE", {"Hauptstraße"}, true},
        // Both fields; a piece, never words in another order.
        {"tasks", {"Reminders", "Tasks and lists"}, true},
        {"lists and", {"Reminders", "Tasks and lists"}, false},
        {"minders", {"Reminders", "Tasks and lists"}, true},
        {"*", {"Reminders"}, false},
    };
    for (const ListSearchRow& row : rows) {
        // The query is printed in quotes so that leading and trailing spaces show in a failure.
        EXPECT_EQ(ListSearch::matches(row.query, row.fields), row.matches) << '"' << row.query << '"';
    }
}

TEST(ListSearch, AppsSearchDisplayNameThenWizardBlurb) {
    const std::vector<ManagedApp> every(ManagedApp::allCases().begin(), ManagedApp::allCases().end());
    // A query of white space alone trims to nothing and so filters nothing out.
    EXPECT_EQ(ListSearch::apps(every, "  \n"), every);
    EXPECT_EQ(ListSearch::apps(every, " CAL "), (std::vector<ManagedApp>{ManagedApp::calendar}));
    // "phone numbers" stands only in the blurb of Contacts.
    EXPECT_EQ(ListSearch::apps(every, "phone numbers"), (std::vector<ManagedApp>{ManagedApp::contacts}));
    // Both words stand in the blurb of Contacts, but not in this order, so no app matches.
    EXPECT_EQ(ListSearch::apps(every, "numbers phone"), std::vector<ManagedApp>{});
    // The given order is kept, never ranked.
    EXPECT_EQ(ListSearch::apps({ManagedApp::notes, ManagedApp::reminders}, "e"),
              (std::vector<ManagedApp>{ManagedApp::notes, ManagedApp::reminders}));
    EXPECT_EQ(ListSearch::apps({}, "mail"), std::vector<ManagedApp>{});
    EXPECT_TRUE(ListSearch::matches(ManagedApp::weather, "forecasts"));
}

TEST(ListSearch, AssistantsSearchDisplayNameThenBlurb) {
    const std::vector<Assistant> list{Assistant::claudeDesktop, Assistant::cursor, Assistant::claudeCode};
    EXPECT_EQ(ListSearch::assistants(list, "claude"),
              (std::vector<Assistant>{Assistant::claudeDesktop, Assistant::claudeCode}));
    // Found through the blurb, since the display name has no such words; claudeDesktop drops out
    // although it matched "claude".
    EXPECT_EQ(ListSearch::assistants(list, "TERMINAL agent"),
              (std::vector<Assistant>{Assistant::claudeCode}));
    EXPECT_EQ(ListSearch::assistants(list, ""), list);
    EXPECT_TRUE(ListSearch::assistants({}, "zed").empty());
    EXPECT_TRUE(ListSearch::matches(Assistant::cursor, "code editor"));
    EXPECT_FALSE(ListSearch::matches(Assistant::cursor, "editor code"));
}

} // namespace
} // namespace quorvel
