#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

/// The texts of the settings window's pane summaries and list headings.
namespace PaneHeading {

inline constexpr std::string_view generalSummary = "How Quorvel behaves on this computer";
inline constexpr std::string_view connectionsSummary = "How assistants reach Quorvel";
inline constexpr std::string_view onThisMacTitle = "On this computer";

/// "1 connected", else the count and " connected".
std::string assistantsSummary(std::int64_t connected);
/// "1 tool" or the count and " tools", then " available" when on and answering, " · waiting for permission"
/// when on without the permission it needs, or " · off" when off.
std::string appRowLine(std::int64_t toolCount, bool isOn, bool answering = true);

} // namespace PaneHeading
} // namespace quorvel
