#include "Platform/System/SecureJSONFile.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {
namespace {

std::string folderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

/// Makes `folder` and its missing parents, each new one with mode 0700 whatever the umask.
void makeFolders(const std::string& file, const std::string& folder) {
    std::filesystem::path built;
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        built /= part;
        if (part == "/" || part.empty()) {
            continue;
        }
        struct stat info {};
        if (::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        if (::mkdir(built.c_str(), 0700) == 0) {
            if (::chmod(built.c_str(), 0700) != 0) {
                throw SecureFileError::unwritable(file, "cannot set the mode of the folder " +
                                                            built.string() + ": " +
                                                            SecureJSONFile::systemMessage(errno));
            }
            continue;
        }
        const int number = errno;
        // Made by someone else meanwhile.
        if (number == EEXIST && ::stat(built.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue;
        }
        throw SecureFileError::unwritable(
            file, "cannot create the folder " + built.string() + ": " +
                      SecureJSONFile::systemMessage(number == EEXIST ? ENOTDIR : number));
    }
}

/// Flushes `folder` so that a rename in it is on disk. A failure is ignored: the file is in place.
void flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

SecureFileError::SecureFileError(Case kind, std::string path, std::string underlying)
    : Error(path + (kind == Case::unreadable ? " could not be read: " : " could not be written: ") +
            underlying)
    , kind_(kind)
    , path_(std::move(path))
    , underlying_(std::move(underlying)) {}

SecureFileError SecureFileError::unreadable(std::string path, std::string underlying) {
    return SecureFileError(Case::unreadable, std::move(path), std::move(underlying));
}

SecureFileError SecureFileError::unwritable(std::string path, std::string underlying) {
    return SecureFileError(Case::unwritable, std::move(path), std::move(underlying));
}

SecureJSONFile::SecureJSONFile(std::string path)
    : path_(std::move(path)) {}

std::string SecureJSONFile::systemMessage(int number) {
    const std::string message = std::strerror(number);
    if (message.empty() || message.starts_with("Unknown error")) {
        return "errno " + std::to_string(number);
    }
    return message;
}

void SecureJSONFile::write(std::string_view text) const {
    const std::string folder = folderOf(path_);
    makeFolders(path_, folder);

    const std::string side = sidePath();
    ::unlink(side.c_str());
    const int fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw SecureFileError::unwritable(path_, "could not create " + side);
    }
    auto fail = [&](const char* action, int number) {
        ::close(fd);
        ::unlink(side.c_str());
        throw SecureFileError::unwritable(path_,
                                          std::string(action) + " " + side + ": " + systemMessage(number));
    };
    // The umask may have narrowed the new file's mode.
    if (::fchmod(fd, 0600) != 0) {
        fail("cannot set the mode of", errno);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        fail("cannot flush", errno);
    }
    if (::close(fd) != 0) {
        const int number = errno;
        ::unlink(side.c_str());
        throw SecureFileError::unwritable(path_, "cannot write " + side + ": " + systemMessage(number));
    }
    if (::rename(side.c_str(), path_.c_str()) != 0) {
        const int number = errno;
        ::unlink(side.c_str());
        throw SecureFileError::unwritable(path_, systemMessage(number));
    }
    flushFolder(folder);
}

std::optional<std::string> SecureJSONFile::read() const {
    std::string text;
    try {
        text = FileIO::readWhole(path_);
    } catch (const FileIOError& error) {
        if (error.number() == ENOENT) {
            return std::nullopt;
        }
        throw SecureFileError::unreadable(path_, error.reason());
    }
    if (!unicode::isValidUtf8(text)) {
        return unicode::repairedUtf8(text);
    }
    return text;
}

} // namespace quorvel::platform
