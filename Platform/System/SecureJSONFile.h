// A credential file of JSON, kept private and replaced whole.
#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

/// A credential file that cannot be read or written. `what()` is the file's path, " could not be read: " or
/// " could not be written: ", and the cause.
class SecureFileError : public Error {
public:
    enum class Case : std::uint8_t { unreadable, unwritable };

    static SecureFileError unreadable(std::string path, std::string underlying);
    static SecureFileError unwritable(std::string path, std::string underlying);

    Case kind() const { return kind_; }
    /// The file's own path, never its side file's.
    const std::string& path() const { return path_; }
    const std::string& underlying() const { return underlying_; }

private:
    SecureFileError(Case kind, std::string path, std::string underlying);

    Case kind_;
    std::string path_;
    std::string underlying_;
};

/// One file that keeps credentials or connections, private to the user: its folder is made with mode 0700,
/// the file has mode 0600, and a reader never sees it half written. No lock of its own: each user serialises
/// its reads and writes of one path (two writers would share the side file).
class SecureJSONFile {
public:
    explicit SecureJSONFile(std::string path);

    const std::string& path() const { return path_; }
    /// Where a new content is written before it replaces the file: `path` + ".new".
    std::string sidePath() const { return path_ + ".new"; }

    /// Replaces the file with `text`: makes the missing folders (each mode 0700; an existing one is left as
    /// it is), removes whatever lies at the side path, creates the side file afresh (O_EXCL, no link
    /// followed, mode 0600 whatever the umask), writes and flushes it, renames it over the file and flushes
    /// the folder. Throws `SecureFileError::unwritable`; the previous file is then untouched and no side file
    /// is left.
    void write(std::string_view text) const;

    /// The file's text, ill-formed UTF-8 replaced by U+FFFD; nothing when there is no file (ENOENT). Any
    /// other failure (a folder at the path, no permission, a FIFO, a read error) throws
    /// `SecureFileError::unreadable`, so that a file that exists is never taken for a missing one.
    std::optional<std::string> read() const;

    /// The system's message for `number`, or "errno " and the number when it has none.
    static std::string systemMessage(int number);

private:
    std::string path_;
};

} // namespace quorvel::platform
