#pragma once

#include <string_view>

namespace quorvel {

/// The General pane's fixed texts. The switch's title is `OnboardingCopy::updatesToggleTitle`.
namespace GeneralPane {

/// The key the pane's switch writes and the updater reads; true when absent.
inline constexpr std::string_view automaticUpdatesKey = "update.automatic";
/// Nothing installs itself: the updater only tells.
inline constexpr std::string_view updatesToggleSubtitle =
    "Checks for new versions in the background and tells you.";
inline constexpr std::string_view checkForUpdatesTitle = "Check for Updates\u2026";
inline constexpr std::string_view checkNote =
    "Quorvel's updater checks its signed feed once a day while Quorvel is running.";
inline constexpr std::string_view pledgeNote =
    "Quorvel reads your apps on this computer and hands each answer straight to the assistant you connected "
    "\u2014 "
    "there is no Quorvel account and no cloud copy of your mail, messages or files. Quorvel itself contacts "
    "only its update feed and, once each, two anonymous usage counts.";

} // namespace GeneralPane
} // namespace quorvel
