#pragma once

#include "QuorvelApp/Messages/MessagesAdapter.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

/// The three messages tools: fixes the limit, asks the adapter, answers JSON text in the current time zone.
/// Holds no state of its own; the adapter's errors pass through unchanged.
class MessagesService {
public:
    static constexpr std::int64_t defaultLimit = 25;
    static constexpr std::int64_t maximumLimit = 100;

    explicit MessagesService(std::shared_ptr<MessagesAdapter> adapter);

    std::string conversationsJSON(std::optional<std::int64_t> limit);
    std::string searchJSON(const std::string& query, std::optional<std::int64_t> limit);
    std::string readJSON(const std::string& conversation, std::optional<std::int64_t> limit);

    /// 25 when absent, else clamped to 1...100.
    static std::int64_t clampLimit(std::optional<std::int64_t> limit);

private:
    std::shared_ptr<MessagesAdapter> adapter_;
};

} // namespace quorvel
