#pragma once

#include "QuorvelApp/Messages/SQLiteBinding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

/// One read-only SQLite connection, closed when the object goes. It is opened with "mode=ro", so that a
/// write-ahead log is read and the newest rows are seen; only when the log cannot be opened (no write access
/// to make its shared-memory file, say) does it open the file as immutable instead. Failures are
/// `MessagesAccessError::queryFailed` with SQLite's message.
class ReadOnlyDatabase {
public:
    /// The row a statement stands on; valid during the row function only.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement)
            : statement_(statement) {}
        /// Text of a column, ill-formed UTF-8 repaired; nothing for NULL.
        std::optional<std::string> text(int column) const;
        /// Integer of a column; 0 for NULL.
        std::int64_t integer(int column) const;
        /// Bytes of a column; empty for NULL and for an empty blob.
        std::span<const std::uint8_t> blob(int column) const;
        bool isNull(int column) const;

    private:
        sqlite3_stmt* statement_;
    };

    explicit ReadOnlyDatabase(const std::string& path);
    ~ReadOnlyDatabase();
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    /// Runs one statement with its bindings (to ?1, ?2, ... in order) and calls `row` for each result row, in
    /// SQLite's order. An error of `row` passes through unchanged; the statement is finalised either way.
    void each(std::string_view sql, const std::vector<SQLiteBinding>& bindings,
              const std::function<void(const Row&)>& row);

    /// Whether the file had to be opened as immutable (its write-ahead log, if any, unread).
    bool isImmutable() const { return immutable_; }
    /// The connection, to register functions on.
    sqlite3* handle() const { return handle_; }

    /// The "file:" URI of an absolute path, percent-encoded, with its query.
    static std::string uri(std::string_view path, bool immutable);

private:
    /// Opens the URI; on failure closes what was opened and throws.
    void open(const std::string& uri);
    void close();
    /// SQLite's message of the connection, or "no database".
    std::string lastMessage() const;

    sqlite3* handle_ = nullptr;
    bool immutable_ = false;
};

} // namespace quorvel
