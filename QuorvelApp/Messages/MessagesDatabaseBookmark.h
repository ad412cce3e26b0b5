#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

namespace quorvel {

/// The user's grant of the Messages database file, kept in user defaults under "messages.databaseBookmark":
/// the file's absolute path and its identity (device and inode). A file replaced at that path (another
/// identity) makes the grant stale: it still resolves, and the stored grant is refreshed. A file no longer at
/// that path (moved away or deleted) breaks it.
class MessagesDatabaseBookmark {
public:
    static constexpr const char* defaultsKey = "messages.databaseBookmark";

    /// `handOver` ends the sentences of its errors that ask the user to hand the database over again.
    explicit MessagesDatabaseBookmark(std::shared_ptr<platform::UserDefaults> defaults,
                                      std::string handOver = MessagesAccessError::repickInstruction);

    /// How the user of this run hands the database over.
    const std::string& handOver() const { return handOver_; }

    /// Stores the grant of the file at `path` (the user's pick), replacing any earlier one. Throws
    /// `MessagesAccessError::bookmarkUnusable` when the file cannot be examined.
    void remember(const std::string& path);

    /// Runs `body(path)` with the granted file's path and returns its result; its errors pass through. Throws
    /// `MessagesAccessError`: `noDatabaseChosen` without a stored grant, `bookmarkUnusable` when the grant
    /// does not read or its file is gone, `databaseUnreadable` when the system refuses to look at the file.
    template <typename Body> auto withDatabase(Body&& body) { return body(resolvedPath()); }

    /// The granted file's path; refreshes a stale grant (a failure to store it is ignored).
    std::string resolvedPath();

    /// The stored form of a grant.
    struct Grant {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;

        bool operator==(const Grant&) const = default;
    };
    static platform::UserDefaults::Bytes encode(const Grant& grant);
    /// Nothing when the bytes do not hold a grant.
    static std::optional<Grant> decode(const platform::UserDefaults::Bytes& data);

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string handOver_;
};

} // namespace quorvel
