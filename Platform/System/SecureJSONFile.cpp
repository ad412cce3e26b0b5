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
    try {
        FileIO::makePrivateFolders(folder);
    } catch (const FileIOError& error) {
        throw SecureFileError::unwritable(file, error.action() + " the folder " + error.path() + ": " +
                                                    SecureJSONFile::systemMessage(error.number()));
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

    try {
        FileIO::replaceWhole(
            path_, text, {.durability = FileIO::Durability::flushed, .aside = ".new", .fixedAside = true});
    } catch (const FileIOError& error) {
        const std::string side = sidePath();
        if (error.action() == "cannot create") {
            throw SecureFileError::unwritable(path_, "could not create " + side);
        }
        if (error.action() == "cannot replace") {
            throw SecureFileError::unwritable(path_, systemMessage(error.number()));
        }
        throw SecureFileError::unwritable(path_,
                                          error.action() + " " + side + ": " + systemMessage(error.number()));
    }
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
