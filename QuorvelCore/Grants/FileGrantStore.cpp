#include "QuorvelCore/Grants/FileGrantStore.h"

#include "QuorvelCore/Grants/GrantsFileError.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace quorvel {
namespace {

/// The whole file, or the system's reason why not.
std::string readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw GrantsFileError::unreadable(path, std::strerror(errno));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int number = errno;
            ::close(fd);
            throw GrantsFileError::unreadable(path, std::strerror(number));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

/// nlohmann's message without its "[json.exception.kind.NNN] " tag.
std::string decoderMessage(const nlohmann::json::exception& error) {
    std::string_view message = error.what();
    if (message.starts_with("[json.exception.")) {
        if (const auto end = message.find("] "); end != std::string_view::npos) {
            message.remove_prefix(end + 2);
        }
    }
    return std::string(message);
}

std::vector<std::string> readEntries(const std::string& path) {
    const std::string text = readWhole(path);
    try {
        return nlohmann::json::parse(text).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& error) {
        throw GrantsFileError::unreadable(path, decoderMessage(error));
    }
}

} // namespace

bool FileGrantStore::isEnabled(ManagedApp app) const {
    const std::vector<std::string> entries = readEntries(file_.string());
    bool listed = false;
    for (const std::string& entry : entries) {
        const auto named = ManagedApp::fromRawValue(entry);
        if (!named) {
            throw GrantsFileError::unknownApp(entry);
        }
        listed = listed || *named == app;
    }
    return listed;
}

} // namespace quorvel
