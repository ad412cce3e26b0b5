#pragma once

#include "QuorvelCore/Support/Error.h"

#include <cstdint>
#include <string>

namespace quorvel {

/// The grants file named by QUORVEL_GRANTS_FILE cannot be used.
class GrantsFileError : public Error {
public:
    enum class Case : std::uint8_t {
        /// Missing, unreadable or not a JSON array of strings.
        unreadable,
        /// An entry that is no app's identifier.
        unknownApp,
        /// The file could not be opened because the process has no descriptor left: nothing is wrong with it.
        outOfDescriptors,
    };

    static GrantsFileError unreadable(std::string path, std::string underlying);
    static GrantsFileError unknownApp(std::string entry);
    static GrantsFileError outOfDescriptors(std::string path);

    Case kind() const { return kind_; }
    /// The file's path (`unreadable`, `outOfDescriptors`).
    const std::string& path() const { return path_; }
    /// What went wrong reading or decoding the file (`unreadable`).
    const std::string& underlying() const { return underlying_; }
    /// The entry that names no app (`unknownApp`).
    const std::string& entry() const { return entry_; }

private:
    GrantsFileError(Case kind, std::string message, std::string path, std::string underlying,
                    std::string entry);

    Case kind_;
    std::string path_;
    std::string underlying_;
    std::string entry_;
};

} // namespace quorvel
