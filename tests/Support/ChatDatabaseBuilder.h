#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quorvel::testing {

/// A Messages database (chat.db) with the tables, columns and indexes the reader uses, written through its
/// own connection, which stays open for the object's life. In write-ahead-log mode automatic checkpoints are
/// off, as while Messages runs, so rows written after the start stay in the log.
class ChatDatabaseBuilder {
public:
    using Blob = std::vector<std::uint8_t>;

    enum class Journal { rollback, writeAheadLog };

    explicit ChatDatabaseBuilder(const std::string& path, Journal journal = Journal::rollback);
    ~ChatDatabaseBuilder();
    ChatDatabaseBuilder(const ChatDatabaseBuilder&) = delete;
    ChatDatabaseBuilder& operator=(const ChatDatabaseBuilder&) = delete;

    /// Runs `sql` (one or more statements); throws with SQLite's message on failure.
    void exec(const std::string& sql);

    /// Each returns the new row's ROWID.
    std::int64_t handle(const std::string& id, const std::string& service = "iMessage");
    std::int64_t chat(const std::string& guid, std::optional<std::string> chatIdentifier,
                      std::optional<std::string> displayName, std::optional<std::string> service,
                      const std::vector<std::int64_t>& handles = {});
    /// A message in `chat`; `date` as Messages stores it; `handle` 0 for the user's own messages.
    std::int64_t message(std::int64_t chat, const std::string& guid, std::optional<std::string> text,
                         std::optional<Blob> attributedBody, std::int64_t date, bool fromMe,
                         std::int64_t handle);

    /// The writing connection, for bulk inserts through prepared statements.
    sqlite3* connection() const { return db_; }

    /// An `attributedBody` as Messages archives one, holding `text`.
    static Blob archivedBody(std::string_view text);

private:
    struct Value;
    void run(const char* sql, const std::vector<Value>& values);

    sqlite3* db_ = nullptr;
};

} // namespace quorvel::testing
