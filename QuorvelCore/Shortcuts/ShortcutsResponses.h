// The answers of the shortcuts tools.
#pragma once

#include "QuorvelCore/Shortcuts/ShortcutListing.h"
#include "QuorvelCore/Support/Instant.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

/// The answer of `shortcuts_list`.
struct ShortcutsListResponse {
    std::int64_t count = 0;
    std::vector<ShortcutListing> shortcuts;

    explicit ShortcutsListResponse(std::vector<ShortcutListing> shortcuts);
    void encode(JsonWriter& writer) const;
    static ShortcutsListResponse decode(const nlohmann::json& json);
    bool operator==(const ShortcutsListResponse&) const = default;
};

/// The answer of `shortcuts_run`: whether the run produced output, its length in user-perceived characters,
/// and at most its first `outputCap` characters, in at most `unicode::bytesForCharacters(outputCap)` bytes.
struct ShortcutRunResponse {
    static constexpr std::int64_t outputCap = 4000;

    std::string name;
    Instant ranAt;
    bool producedOutput = false;
    std::int64_t outputCharacters = 0;
    bool outputTruncated = false;
    std::optional<std::string> output;

    ShortcutRunResponse(std::string name, Instant ranAt, const std::optional<std::string>& output);
    void encode(JsonWriter& writer) const;
    static ShortcutRunResponse decode(const nlohmann::json& json);
    bool operator==(const ShortcutRunResponse&) const = default;
};

} // namespace quorvel
