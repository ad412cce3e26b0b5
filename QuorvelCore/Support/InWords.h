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

/// Items as a sentence lists them, in the order given: "A", "A and B", "A, B and C"; empty for none.
std::string list(std::span<const std::string> items);

} // namespace quorvel::InWords
