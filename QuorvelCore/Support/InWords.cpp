#include "QuorvelCore/Support/InWords.h"

namespace quorvel::InWords {

std::string bytes(std::size_t count) {
    constexpr std::size_t kibibyte = 1024;
    constexpr std::size_t mebibyte = kibibyte * kibibyte;
    if (count != 0 && count % mebibyte == 0) {
        return std::to_string(count / mebibyte) + " MiB";
    }
    if (count != 0 && count % kibibyte == 0) {
        return std::to_string(count / kibibyte) + " KiB";
    }
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string duration(std::chrono::milliseconds length) {
    const auto milliseconds = length.count();
    if (milliseconds == 0 || milliseconds % 1000 != 0) {
        return std::to_string(milliseconds) + " ms";
    }
    const auto seconds = milliseconds / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string list(std::span<const std::string> items, Joined joined) {
    const char* const last = joined == Joined::allOf ? " and " : " or ";
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) {
            text += index + 1 == items.size() ? last : ", ";
        }
        text += items[index];
    }
    return text;
}

} // namespace quorvel::InWords
