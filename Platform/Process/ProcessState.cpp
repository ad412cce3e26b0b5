#include "Platform/Process/ProcessState.h"

#include "Platform/System/FileIO.h"

#include <string>
#include <string_view>

namespace quorvel::platform::ProcessState {

char stateLetter(const char* stat, std::size_t length) {
    const std::string_view line(stat, length);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string_view::npos || nameEnd + 2 >= line.size() || line[nameEnd + 1] != ' ') {
        return '\0';
    }
    return line[nameEnd + 2];
}

bool isStopped(pid_t pid) {
    if (pid <= 0) {
        return false;
    }
    std::string stat;
    try {
        stat = FileIO::readWhole("/proc/" + std::to_string(pid) + "/stat");
    } catch (const FileIOError&) {
        return false;
    }
    // "T": stopped by a signal; "t": stopped by a tracer.
    const char state = stateLetter(stat.data(), stat.size());
    return state == 'T' || state == 't';
}

} // namespace quorvel::platform::ProcessState
