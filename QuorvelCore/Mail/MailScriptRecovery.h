#pragma once

#include <cstdint>
#include <optional>

namespace quorvel::MailScriptRecovery {

/// Whether a script error number says that Mail is not running or the connection to it was lost (-600, -609),
/// so that starting Mail and running the script once more may help.
constexpr bool meansMailIsNotRunning(std::optional<std::int64_t> errorNumber) {
    return errorNumber.has_value() && (*errorNumber == -600 || *errorNumber == -609);
}

} // namespace quorvel::MailScriptRecovery
