#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Tools/ManagedApp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The one catalogue of the onboarding flow's wording, and of the texts the Apps and Assistants panes reuse
/// from its screens. Screens and models name a member and never repeat its text.
namespace OnboardingCopy {

// Welcome screen.
inline constexpr std::string_view splashName = "Quorvel";
inline constexpr std::string_view splashLine = "Connect your AI assistant to your computer.";

// App choice and the Apps pane.
inline constexpr std::string_view gridHeadline = "Pick what your AI assistant can reach.";
inline constexpr std::string_view gridSubtitle =
    "Selecting here asks for nothing yet. Quorvel asks next, one app at a time.";
inline constexpr std::string_view gridSkip = "Skip for now";
inline constexpr std::string_view gridSkipFootnote =
    "You can switch apps on any time from the Quorvel icon in the system tray, or from the \u201CQuorvel "
    "status\u201D window where there is no tray.";
inline constexpr std::string_view continueDisabled = "Select an app to continue";
inline constexpr std::string_view reentrySubtitle = "Click to change what your AI assistant can reach.";
inline constexpr std::string_view appsSearchPrompt = "Search apps";

// Permission grants.
inline constexpr std::string_view awaiting = "Quorvel is asking \u2014 waiting for the answer.";
inline constexpr std::string_view deniedHeadline = "Access was refused \u2014 easy to undo.";
inline constexpr std::string_view messagesPanelClosed =
    "The panel closed without a file \u2014 choose chat.db to try again.";
/// A file of another name chosen in the Messages dialog, named as chosen.
std::string messagesWrongFile(std::string_view chosen);
inline constexpr std::string_view skip = "Skip for now";
inline constexpr std::string_view back = "Back";

// Assistants step and the Assistants pane.
inline constexpr std::string_view assistantsHeadline = "Choose your AI assistants.";
inline constexpr std::string_view assistantsSubtitle =
    "Quorvel found these on this computer. Set up each one you use: one click, and Quorvel writes the "
    "configuration.";
inline constexpr std::string_view assistantsNoneFound =
    "Quorvel found no AI assistant on this computer yet. Get one "
    "below, then come back to this window: it will notice.";
inline constexpr std::string_view assistantsMissingHeader = "Not on this computer yet";
inline constexpr std::string_view assistantsSearchPrompt = "Search assistants";
inline constexpr std::string_view appsPageNoMatchesBody =
    "Clear the search to see every app and its page again.";
inline constexpr std::string_view assistantsPageNoMatchesBody =
    "Clear the search to see every assistant and its page again.";
inline constexpr std::string_view clearSearch = "Clear Search";
inline constexpr std::string_view assistantsPaneSubtitle =
    "Set up an AI assistant here any time. Setting one up again is safe.";
inline constexpr std::string_view copyElseBody =
    "Using something else? Copy the configuration and paste it into that assistant's MCP settings.";
inline constexpr std::string_view copyElseButton = "Copy configuration";
inline constexpr std::string_view copyElseDone = "Copied. Paste it into your AI assistant's MCP settings.";
inline constexpr std::string_view assistantsContinue = "Continue";

// Done screen.
inline constexpr std::string_view doneHeadline = "You're live.";
inline constexpr std::string_view doneHeadlineNothingSetUp = "Almost there.";
inline constexpr std::string_view doneBodyNothingSetUp =
    "Quorvel keeps running after this window closes, but no AI assistant is set up yet. Open Settings "
    "\u2192 Assistants when you're ready. Then ask:";
inline constexpr std::string_view copied = "Copied";
inline constexpr std::string_view finish = "Finish";
inline constexpr std::string_view openMenuTitle = "Open an assistant";

// General pane.
inline constexpr std::string_view updatesToggleTitle = "Keep Quorvel up to date";

/// "Set up 1 app", else "Set up N apps" (0 included; the caller shows `continueDisabled` then).
std::string continueTitle(std::int64_t count);
/// The query between curly quotation marks exactly as typed.
std::string appsNoMatches(std::string_view query);
std::string assistantsNoMatches(std::string_view query);
/// The headings of the Apps and Assistants panes' page halves when the search keeps nothing.
std::string appsPageNoMatches(std::string_view query);
std::string assistantsPageNoMatches(std::string_view query);
std::string showApp(ManagedApp app);
std::string intentOffFootnote(ManagedApp app);

std::string grantProgress(std::int64_t step, std::int64_t total);
std::string_view grantBenefit(ManagedApp app);
/// Messages' sentence where no database sits where the file dialog opens: it says what the dialog asks for
/// instead of promising a file already selected.
inline constexpr std::string_view messagesBenefitToFind =
    "Your AI assistant reads your message history from a single file, chat.db, which you hand over "
    "yourself: a panel will open in your Home folder; find a file named chat.db (a copy from another "
    "computer will do) "
    "and press Open.";
/// Messages' sentence once the file was handed over and the app may read it: nothing left to do.
inline constexpr std::string_view messagesBenefitHandedOver =
    "Your AI assistant reads your message history from a single file, the chat.db you handed over.";
std::string grantButton(ManagedApp app);
std::string deniedButton(ManagedApp app);
/// In place of `deniedButton` where this system has no settings page to open.
std::string unreachable(ManagedApp app);

/// The body for assistants that were set up (at least one), chosen by how many of them open as an
/// application.
std::string doneBody(const std::vector<Assistant>& setUp);
std::string doneBodyCopiedOnly(const std::vector<Assistant>& copiedOnly);
/// The first question: that of the first enabled app in the order calendar, mail, reminders, notes,
/// messages, contacts, shortcuts, maps; the calendar one when none of them is enabled.
std::string_view starterPrompt(const std::vector<ManagedApp>& enabled);
/// The apps left off, listed in words, and " stays off — open Settings any time." ("stay" for several); none
/// for no app.
std::optional<std::string> doneSkippedLine(const std::vector<ManagedApp>& skipped);
std::string openAssistant(Assistant assistant);

} // namespace OnboardingCopy
} // namespace quorvel
