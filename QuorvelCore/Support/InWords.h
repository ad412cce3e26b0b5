#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>

/// Figures as the sentences people read give them.
namespace quorvel::InWords {

/// Whole mebibytes or kibibytes by their unit ("4 MiB", "3 KiB"); anything else counted in bytes ("1 byte",
/// "1536 bytes", "0 bytes").
std::string bytes(std::size_t count);

/// Whole seconds in seconds ("1 second", "30 seconds"); anything else in milliseconds ("1500 ms").
std::string duration(std::chrono::milliseconds length);

/// The word before a list's last item: "and" for all of them, "or" for any one of them.
enum class Joined { allOf, oneOf };

/// Items as a sentence lists them, in the order given: "A", "A and B", "A, B and C" (with `oneOf`, "A or B",
/// "A, B or C"); empty for none.
std::string list(std::span<const std::string> items, Joined joined = Joined::allOf);

} // namespace quorvel::InWords
