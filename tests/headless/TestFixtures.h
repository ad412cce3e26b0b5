#pragma once

#include <string>

namespace quorvel::headless::TestFixtures {

/// The clock of every fake run here, and the zone the application runs in (Paris is at +01:00 that day).
inline constexpr const char* fakeNow = "2026-03-11T09:30:00Z";
inline constexpr const char* timeZone = "Europe/Paris";

/// Writes the small fixture folder the tests check answers against: one sub-folder per app under `folder`,
/// created as needed. The values are chosen so that sort orders, boundaries and counts show in the answers.
void write(const std::string& folder);

/// The path of one fixture file under `folder`, e.g. `file(folder, "mail", "messages.json")`.
std::string file(const std::string& folder, const std::string& app, const std::string& name);

} // namespace quorvel::headless::TestFixtures
