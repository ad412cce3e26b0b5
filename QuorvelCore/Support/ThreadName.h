// Thread names, cut to the 15 characters Linux keeps.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// Linux keeps at most 15 characters of a thread's name.
inline constexpr std::size_t threadNameLimit = 15;

/// The name as Linux will keep it.
inline std::string threadName(std::string_view name) {
    return std::string(name.substr(0, threadNameLimit));
}

/// Names the calling thread (cut to the limit).
void setCurrentThreadName(std::string_view name);

} // namespace quorvel
