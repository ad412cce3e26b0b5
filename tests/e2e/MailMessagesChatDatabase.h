#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quorvel::e2e {

/// A Messages database as Messages keeps it while it runs: the tables and columns the reader uses, in
/// write-ahead-log mode with automatic checkpoints off, and the writing connection open for the object's
/// life, so rows written after the start stay in the log.
class SyntheticChatDatabase {
public:
    using Blob = std::vector<std::uint8_t>;

    explicit SyntheticChatDatabase(const std::string& path);
    ~SyntheticChatDatabase();
    SyntheticChatDatabase(const SyntheticChatDatabase&) = delete;
    SyntheticChatDatabase& operator=(const SyntheticChatDatabase&) = delete;

    /// Each returns the new row's ROWID.
    std::int64_t handle(const std::string& id, const std::string& service);
    std::int64_t chat(const std::string& guid, const std::string& chatIdentifier,
                      std::optional<std::string> displayName, const std::string& service,
                      const std::vector<std::int64_t>& handles);
    /// A message in `chat`; `date` as Messages stores it; `handle` 0 for the user's own messages.
    std::int64_t message(std::int64_t chat, const std::string& guid, std::optional<std::string> text,
                         std::optional<Blob> attributedBody, std::int64_t date, bool fromMe,
                         std::int64_t handle);

    /// An `attributedBody` as Messages archives one: a typedstream of an NSAttributedString whose NSString
    /// holds `text`, followed by its attribute run.
    static Blob archivedBody(std::string_view text);

private:
    struct Value;
    void exec(const std::string& sql);
    void run(const char* sql, const std::vector<Value>& values);

    sqlite3* db_ = nullptr;
};

} // namespace quorvel::e2e
