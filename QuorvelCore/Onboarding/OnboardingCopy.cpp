/*
 * Words the texts of the setup screens from the apps, assistants and counts it is given. Texts
 * that are fixed for a given choice come back as views of string literals, and those with a name
 * or number put in are built as new strings. Lists of names go through one helper, so they are
 * joined alike wherever they appear. The texts of the last screen depend on what was set up: which
 * assistants can be opened decides the body, and which apps are on decides the suggested question.
 * Nothing is stored, so each call depends only on its arguments and the catalogues.
 */
#include "QuorvelCore/Onboarding/OnboardingCopy.h"

#include "QuorvelCore/Onboarding/AssistantsStep.h"
#include "QuorvelCore/Support/InWords.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel::OnboardingCopy {
namespace {

// Shared by apps and assistants: the callable picks the name out of each item. emplace_back builds
// the string in place, which also accepts a string_view, whose conversion to std::string is
// explicit.
template <typename Item, typename Name> std::string joinedNames(const std::vector<Item>& items, Name name) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (const Item& item : items) {
        names.emplace_back(name(item));
    }
    return InWords::list(names);
}

std::string assistantNames(const std::vector<Assistant>& assistants) {
    return joinedNames(assistants, [](Assistant a) { return a.displayName(); });
}

} // namespace

std::string continueTitle(std::int64_t count) {
    // Only 1 takes the singular; 0 gives "Set up 0 apps".
    if (count == 1) {
        return "Set up 1 app";
    }
    return "Set up " + std::to_string(count) + " apps";
}

std::string appsNoMatches(std::string_view query) {
    // The number is taken from the catalogue, so the sentence stays right when an app is added.
    return "No app matches \u201C" + std::string(query) + "\u201D. Quorvel connects " +
           std::to_string(ManagedApp::allCases().size()) + " apps; clear the search to see them all.";
}

std::string appsPageNoMatches(std::string_view query) {
    return "No app matches \u201C" + std::string(query) + "\u201D";
}

std::string assistantsPageNoMatches(std::string_view query) {
    return "No assistant matches \u201C" + std::string(query) + "\u201D";
}

std::string assistantsNoMatches(std::string_view query) {
    return "No assistant matches \u201C" + std::string(query) +
           "\u201D. Quorvel works with any assistant that can start a local MCP server \u2014 the "
           "configuration "
           "below is what it needs.";
}

std::string messagesWrongFile(std::string_view chosen) {
    return "\u201C" + std::string(chosen) +
           "\u201D is not chat.db \u2014 Quorvel takes only a file named chat.db. Choose chat.db to try "
           "again.";
}

std::string showApp(ManagedApp app) {
    return "Show " + std::string(app.displayName());
}

std::string intentOffFootnote(ManagedApp app) {
    return "Your AI assistant can no longer reach " + std::string(app.displayName()) + ".";
}

// The step is printed as given, so it has to be counted from 1: 2 and 5 give "Permission 2 of 5".
std::string grantProgress(std::int64_t step, std::int64_t total) {
    return "Permission " + std::to_string(step) + " of " + std::to_string(total);
}

std::string_view grantBenefit(ManagedApp app) {
    // Each case returns a literal, so the view stays valid. Shortcuts leaves the switch and takes
    // the last sentence, which any value without a case of its own would get too.
    switch (app.value()) {
    case ManagedApp::calendar:
        return "Your AI assistant can read your events and add new ones, only when you ask it to.";
    case ManagedApp::reminders:
        return "Your AI assistant can see your lists and add tasks, only when you ask it to.";
    case ManagedApp::contacts:
        return "Your AI assistant can look up names, emails and phone numbers when a question needs them.";
    case ManagedApp::mail:
        return "Your AI assistant can read and search your email and draft new messages.";
    case ManagedApp::notes:
        return "Your AI assistant can read your notes and create new ones.";
    case ManagedApp::messages:
        return "Your AI assistant reads your message history from a single file, chat.db, which you hand "
               "over "
               "yourself: a panel will open with chat.db already selected; just press Open.";
    case ManagedApp::maps:
        return "Directions and places, no permission needed.";
    case ManagedApp::weather:
        return "Forecasts, no permission needed.";
    case ManagedApp::location:
        return "Your AI assistant can know where this computer is, for questions like \u201Cweather "
               "here\u201D.";
    case ManagedApp::shortcuts:
        break;
    }
    return "Your AI assistant can run the shortcuts you have already built.";
}

std::string grantButton(ManagedApp app) {
    // Messages is reached through a file the person picks, so its button names that file instead
    // of an access permission.
    if (app == ManagedApp::messages) {
        return "Choose chat.db\u2026";
    }
    return "Allow " + std::string(app.displayName()) + " access";
}

std::string deniedButton(ManagedApp app) {
    return "Open " + std::string(app.displayName()) + " Settings";
}

std::string unreachable(ManagedApp app) {
    return "Quorvel cannot reach " + std::string(app.displayName()) + " on this system, so it stays off.";
}

std::string doneBody(const std::vector<Assistant>& setUp) {
    // Only assistants that open as an application can have an Open button, so the wording follows
    // their number and not the size of setUp. With three set up and one openable, the text names
    // that one.
    const std::vector<Assistant> canOpen = AssistantsStep::openable(setUp);
    if (canOpen.size() == 1) {
        return "Quorvel keeps running after this window closes. Open " +
               std::string(canOpen.front().displayName()) +
               " puts this first question on your clipboard; paste it in and ask:";
    }
    if (canOpen.size() >= 2) {
        return "Quorvel keeps running after this window closes. Opening an assistant below puts this first "
               "question on your clipboard; paste it in and ask:";
    }
    // None can be opened, so nothing puts the question on the clipboard and the person is told to
    // copy it. The names come from setUp, which should hold at least one assistant for the
    // sentence to read well.
    return "Quorvel keeps running after this window closes. Copy this first question, then ask " +
           assistantNames(setUp) + ":";
}

// For assistants whose configuration was only copied: pasting it has to come before the question,
// so the text names that step first.
std::string doneBodyCopiedOnly(const std::vector<Assistant>& copiedOnly) {
    return "Quorvel keeps running after this window closes. Paste the configuration into " +
           assistantNames(copiedOnly) + " first. Then ask:";
}

std::string_view starterPrompt(const std::vector<ManagedApp>& enabled) {
    // The order of the table is the order of preference, whatever the order of enabled: with
    // reminders and mail on, the mail question wins. Weather and location have no question here.
    static constexpr std::array<std::pair<ManagedApp::Case, std::string_view>, 8> questions{{
        {ManagedApp::calendar, "What's on my calendar today?"},
        {ManagedApp::mail, "What unread mail do I have?"},
        {ManagedApp::reminders, "What do I need to do today?"},
        {ManagedApp::notes, "What are my three most recent notes about?"},
        {ManagedApp::messages, "What was my most recent message about?"},
        {ManagedApp::contacts, "Look up Sam in my contacts."},
        {ManagedApp::shortcuts, "What shortcuts do I have?"},
        {ManagedApp::maps, "How long is the drive from Boston to New York?"},
    }};
    for (const auto& [app, question] : questions) {
        if (std::find(enabled.begin(), enabled.end(), ManagedApp(app)) != enabled.end()) {
            return question;
        }
    }
    // Reached when nothing is enabled or only apps without a question are; the calendar question
    // then stands in.
    return questions.front().second;
}

// No skipped apps means no line at all, which the caller must tell apart from a text. The verb
// follows the count: one name "stays off", two or more "stay off".
std::optional<std::string> doneSkippedLine(const std::vector<ManagedApp>& skipped) {
    if (skipped.empty()) {
        return std::nullopt;
    }
    return joinedNames(skipped, [](ManagedApp app) { return app.displayName(); }) +
           (skipped.size() == 1 ? " stays" : " stay") + " off \u2014 open Settings any time.";
}

std::string openAssistant(Assistant assistant) {
    return "Open " + std::string(assistant.displayName());
}

} // namespace quorvel::OnboardingCopy
