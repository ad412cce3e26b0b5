/*
 * Fixes the wording of the onboarding screens and the choices behind it: singular or plural, which
 * app supplies the first question, how names are joined, and which assistants the closing text
 * mentions. Most tests compare whole sentences, so any change of copy has to be made here too. Two
 * others scan texts for words instead: one ties the Messages hints to the label of their button,
 * the other keeps names from another system out.
 */
#include "QuorvelCore/Onboarding/OnboardingCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace quorvel {
namespace {

TEST(OnboardingCopy, ContinueTitleIsSingularOnlyForOne) {
    // Zero takes the plural, and 1200 is written without a thousands separator.
    EXPECT_EQ(OnboardingCopy::continueTitle(0), "Set up 0 apps");
    EXPECT_EQ(OnboardingCopy::continueTitle(1), "Set up 1 app");
    EXPECT_EQ(OnboardingCopy::continueTitle(2), "Set up 2 apps");
    EXPECT_EQ(OnboardingCopy::continueTitle(1200), "Set up 1200 apps");
}

TEST(OnboardingCopy, NoMatchTextsQuoteTheQueryExactlyAsTyped) {
    // The spaces around the query stay inside the quotation marks, although the search itself
    // trims them.
    EXPECT_EQ(OnboardingCopy::appsNoMatches(" cal x "),
              "No app matches \u201C cal x \u201D. Quorvel connects 10 apps; clear the search to see them "
              "all.");
    EXPECT_EQ(
        OnboardingCopy::assistantsNoMatches("Zéd"),
        "No assistant matches \u201CZéd\u201D. Quorvel works with any assistant that can start a local MCP "
        "server \u2014 the configuration below is what it needs.");
    EXPECT_EQ(OnboardingCopy::assistantsPageNoMatches(" zzq"), "No assistant matches \u201C zzq\u201D");
    EXPECT_EQ(OnboardingCopy::appsPageNoMatches("Zéd"), "No app matches \u201CZéd\u201D");
}

struct StarterPromptRow {
    std::vector<ManagedApp> enabled;
    std::string_view question;
};

TEST(OnboardingCopy, StarterPromptTakesTheFirstEnabledAppInItsOwnOrder) {
    // The order of the enabled list has no effect: maps with mail gives the mail question either
    // way round. The rows place calendar before mail, mail before reminders, and notes, messages,
    // contacts, shortcuts and maps in that sequence. Weather and location have no question of
    // their own, so they fall back to the calendar one, as does an empty list.
    const StarterPromptRow rows[] = {
        {{}, "What's on my calendar today?"},
        {{ManagedApp::weather, ManagedApp::location}, "What's on my calendar today?"},
        {{ManagedApp::maps, ManagedApp::mail}, "What unread mail do I have?"},
        {{ManagedApp::mail, ManagedApp::maps}, "What unread mail do I have?"},
        {{ManagedApp::shortcuts, ManagedApp::reminders, ManagedApp::mail}, "What unread mail do I have?"},
        {{ManagedApp::contacts, ManagedApp::reminders}, "What do I need to do today?"},
        {{ManagedApp::messages, ManagedApp::notes}, "What are my three most recent notes about?"},
        {{ManagedApp::contacts, ManagedApp::messages}, "What was my most recent message about?"},
        {{ManagedApp::shortcuts, ManagedApp::contacts}, "Look up Sam in my contacts."},
        {{ManagedApp::maps, ManagedApp::shortcuts, ManagedApp::weather}, "What shortcuts do I have?"},
        {{ManagedApp::location, ManagedApp::maps}, "How long is the drive from Boston to New York?"},
        {{ManagedApp::calendar, ManagedApp::mail}, "What's on my calendar today?"},
    };
    for (const StarterPromptRow& row : rows) {
        EXPECT_EQ(OnboardingCopy::starterPrompt(row.enabled), row.question) << row.question;
    }
}

TEST(OnboardingCopy, SkippedLineListsTheAppsWithAVerbThatAgrees) {
    // With nothing skipped there is no line at all, rather than an empty string.
    EXPECT_EQ(OnboardingCopy::doneSkippedLine({}), std::nullopt);
    struct Case {
        std::vector<ManagedApp> skipped;
        const char* line;
    };
    // One name takes "stays", two or more take "stay". Names keep the order given, and the last is
    // joined by "and" without a comma before it.
    for (const Case& c : {
             Case{{ManagedApp::mail}, "Mail stays off \u2014 open Settings any time."},
             Case{{ManagedApp::notes, ManagedApp::calendar},
                  "Notes and Calendar stay off \u2014 open Settings any time."},
             Case{{ManagedApp::contacts, ManagedApp::shortcuts, ManagedApp::messages},
                  "Contacts, Shortcuts and Messages stay off \u2014 open Settings any time."},
         }) {
        EXPECT_EQ(OnboardingCopy::doneSkippedLine(c.skipped), c.line);
    }
}

TEST(OnboardingCopy, MessagesHintsNameTheButtonRatherThanAKey) {
    // The panel closes by a click as often as by a key, so the hint says what to choose, not what to press.
    std::string button = OnboardingCopy::grantButton(ManagedApp::messages);
    // Cuts from the ellipsis to the end, leaving "Choose chat.db". The title must contain an
    // ellipsis: without one, find returns npos and erase throws.
    button.erase(button.find("\u2026"));
    button.front() = 'c'; // "choose chat.db", in any place of a sentence
    // Each hint is copied by value because the loop body lower-cases it in place.
    for (std::string hint : {std::string(OnboardingCopy::messagesPanelClosed),
                             OnboardingCopy::messagesWrongFile("notchat.db")}) {
        // Lower-casing lets one search catch "Press" and "press", and finds the button's words at
        // the start of a sentence too. The cast to unsigned char is needed because tolower is
        // undefined for negative values, which the bytes of non-ASCII characters can be.
        std::transform(hint.begin(), hint.end(), hint.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(hint.find("return"), std::string::npos) << hint;
        EXPECT_EQ(hint.find("press"), std::string::npos) << hint;
        EXPECT_NE(hint.find(button), std::string::npos) << hint;
    }
}

TEST(OnboardingCopy, DoneBodyFollowsTheOpenableAssistants) {
    // Cursor opens as an application; Claude Code and Cline do not.
    EXPECT_EQ(OnboardingCopy::doneBody({Assistant::claudeCode, Assistant::cursor}),
              "Quorvel keeps running after this window closes. Open Cursor puts this first question on your "
              "clipboard; paste it in and ask:");
    // With two to open, the text speaks of "an assistant below" and names neither.
    EXPECT_EQ(
        OnboardingCopy::doneBody({Assistant::zed, Assistant::cursor}),
        "Quorvel keeps running after this window closes. Opening an assistant below puts this first question "
        "on your clipboard; paste it in and ask:");
    // With none to open, the user has to copy the question, so all the assistants are named, in
    // the order given.
    EXPECT_EQ(OnboardingCopy::doneBody({Assistant::cline, Assistant::claudeCode}),
              "Quorvel keeps running after this window closes. Copy this first question, then ask Cline and "
              "Claude Code:");
    // This variant names both assistants even though Zed can be opened, and puts pasting the
    // configuration before asking.
    EXPECT_EQ(
        OnboardingCopy::doneBodyCopiedOnly({Assistant::zed, Assistant::goose}),
        "Quorvel keeps running after this window closes. Paste the configuration into Zed and goose first. "
        "Then ask:");
}

TEST(OnboardingCopy, PerAppTexts) {
    // Messages is granted by choosing a file, so its button differs from the "Allow … access" form
    // that Calendar uses.
    EXPECT_EQ(OnboardingCopy::grantButton(ManagedApp::messages), "Choose chat.db\u2026");
    EXPECT_EQ(OnboardingCopy::grantButton(ManagedApp::calendar), "Allow Calendar access");
    EXPECT_EQ(OnboardingCopy::deniedButton(ManagedApp::location), "Open Location Settings");
    EXPECT_EQ(OnboardingCopy::showApp(ManagedApp::weather), "Show Weather");
    EXPECT_EQ(OnboardingCopy::grantProgress(2, 5), "Permission 2 of 5");
    EXPECT_EQ(OnboardingCopy::intentOffFootnote(ManagedApp::notes),
              "Your AI assistant can no longer reach Notes.");
    EXPECT_EQ(
        OnboardingCopy::grantBenefit(ManagedApp::location),
        "Your AI assistant can know where this computer is, for questions like \u201Cweather here\u201D.");
    EXPECT_EQ(OnboardingCopy::grantBenefit(ManagedApp::shortcuts),
              "Your AI assistant can run the shortcuts you have already built.");
    EXPECT_EQ(OnboardingCopy::openAssistant(Assistant::cursor), "Open Cursor");
    // Run over the whole catalogue, so an app added without a benefit text fails here.
    for (ManagedApp app : ManagedApp::allCases()) {
        EXPECT_FALSE(OnboardingCopy::grantBenefit(app).empty()) << app.rawValue();
    }
}

TEST(OnboardingCopy, NoLineNamesAnotherSystem) {
    // The loop below gathers two texts per app; this constant belongs to neither function's call
    // there and is added by hand.
    std::vector<std::string> lines{std::string(OnboardingCopy::messagesBenefitToFind)};
    for (ManagedApp app : ManagedApp::allCases()) {
        lines.emplace_back(OnboardingCopy::grantBenefit(app));
        lines.push_back(OnboardingCopy::unreachable(app));
    }
    // The search is case-sensitive and works on plain substrings. "Mac" is therefore listed with a
    // following space or bracket, so that a word such as "Machine" would not trip it.
    for (const std::string& line : lines) {
        // Nor an application this system does not have.
        for (const char* word : {"Mac ", "Mac)", "macOS", "menu bar", "System Settings", "the Mail app"}) {
            EXPECT_EQ(line.find(word), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace quorvel
