// Reading and writing another program's configuration file without losing what is in it.
#include "Platform/System/ConfigurationFile.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform::ConfigurationFile {

namespace {

/// Links followed before giving up, as the system does.
constexpr int kMaximumLinks = 40;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

/// The file a chain of symbolic links at `path` ends at (which need not exist); `path` itself when it is no
/// link.
std::string linkTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaximumLinks; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) {
            throw FileIOError("cannot follow", current, errno);
        }
        target.resize(static_cast<std::size_t>(length));
        current = target.starts_with('/') ? target : folderOf(current) + "/" + target;
    }
    throw FileIOError("cannot follow", path, ELOOP);
}

} // namespace

std::optional<std::string> readIfPresent(const std::string& path) {
    try {
        return FileIO::readWhole(path);
    } catch (const FileIOError& error) {
        if (error.number() == ENOENT) {
            return std::nullopt;
        }
        throw;
    }
}

void replace(const std::string& path, std::string_view text, Privacy privacy, const ModeSetter& setMode) {
    const std::string target = linkTarget(path);

    std::error_code folderError;
    std::filesystem::create_directories(folderOf(target), folderError);
    if (folderError) {
        throw FileIOError("cannot make the folder of", target, folderError.value());
    }

    mode_t mode = 0600;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            throw FileIOError::notRegularFile(target, existing.st_mode);
        }
        mode = existing.st_mode & 07777;
    }
    if (privacy == Privacy::ownerOnly) {
        mode = 0600;
    }

    // With `ownerOnly`, a mode that does not read back as exactly 0600 is refused before anything is written.
    const ModeSetter privateMode = [&setMode](int fd, mode_t wanted) {
        if (setMode(fd, wanted) != 0) {
            return -1;
        }
        struct stat made {};
        if (::fstat(fd, &made) != 0 || (made.st_mode & 07777) != 0600) {
            errno = EPERM;
            return -1;
        }
        return 0;
    };
    try {
        FileIO::replaceWhole(target, text,
                             {.durability = FileIO::Durability::flushed,
                              .mode = mode,
                              .aside = ".quorvel-",
                              .setMode = privacy == Privacy::ownerOnly ? privateMode : setMode});
    } catch (const FileIOError& error) {
        if (error.action() == "cannot create") {
            throw;
        }
        if (error.action() == "cannot set the mode of" && privacy == Privacy::ownerOnly) {
            throw FileIOError(cannotMakePrivate, target, error.number());
        }
        throw FileIOError(error.action(), target, error.number());
    }
}

} // namespace quorvel::platform::ConfigurationFile
