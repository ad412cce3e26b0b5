// One read-only SQLite connection to the Messages database, and its statements.
#include "QuorvelApp/Messages/ReadOnlyDatabase.h"

#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "QuorvelCore/Support/PercentEncoding.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace quorvel {
namespace {

/// Errors that mean the write-ahead log or its shared memory could not be opened.
bool meansLogUnavailable(int extendedCode) {
    // The low byte of an extended code is its primary code, so the first test takes every kind of
    // SQLITE_CANTOPEN. The read-only codes are compared whole, because the other SQLITE_READONLY
    // kinds must stay ordinary errors.
    return (extendedCode & 0xFF) == SQLITE_CANTOPEN || extendedCode == SQLITE_READONLY_CANTINIT ||
           extendedCode == SQLITE_READONLY_CANTLOCK || extendedCode == SQLITE_READONLY_RECOVERY;
}

std::string absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') {
        return std::string(path);
    }
    // With a null buffer getcwd allocates the result itself, so it is released with free. When the
    // directory cannot be found out, the path is taken from the root.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    std::string base = cwd ? std::string(cwd.get()) : std::string("/");
    // Only the root directory already ends in a slash: "/tmp" and "a.db" give "/tmp/a.db".
    if (base.back() != '/') {
        base.push_back('/');
    }
    return base + std::string(path);
}

// Finalises the statement on every way out of a scope, an exception included. Finalising null does
// nothing, so a failed prepare needs no special case.
struct StatementGuard {
    sqlite3_stmt* statement = nullptr;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

} // namespace

std::optional<std::string> ReadOnlyDatabase::Row::text(int column) const {
    // The pointer belongs to SQLite and may go at the next step or conversion, so the caller gets
    // a string of its own. Reading stops at the first NUL.
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) {
        return std::nullopt;
    }
    return unicode::repairedUtf8(reinterpret_cast<const char*>(text));
}

std::int64_t ReadOnlyDatabase::Row::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

// The span points into SQLite's memory without copying, so a caller must copy what it keeps beyond
// the row.
std::span<const std::uint8_t> ReadOnlyDatabase::Row::blob(int column) const {
    const int size = sqlite3_column_bytes(statement_, column);
    if (size < 1) {
        return {};
    }
    const void* bytes = sqlite3_column_blob(statement_, column);
    if (bytes == nullptr) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)};
}

bool ReadOnlyDatabase::Row::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string ReadOnlyDatabase::uri(std::string_view path, bool immutable) {
    std::string out =
        "file://" + PercentEncoding::encoded(absolutePath(path), PercentEncoding::Unreserved::rfc3986, "/");
    // With immutable=1 SQLite takes no locks and looks for no changes or log, which is why it is
    // only the second choice.
    out += immutable ? "?mode=ro&immutable=1" : "?mode=ro";
    return out;
}

ReadOnlyDatabase::ReadOnlyDatabase(const std::string& path) {
    open(uri(path, false));
    // Reading the schema opens the write-ahead log when there is one.
    sqlite3_stmt* probe = nullptr;
    // Opening a connection hardly touches the file, so a log that cannot be opened would show up
    // only at the first query. This one brings that failure forward to the constructor, where the
    // fallback is.
    int result = sqlite3_prepare_v2(handle_, "SELECT 1 FROM sqlite_master LIMIT 1", -1, &probe, nullptr);
    if (result == SQLITE_OK) {
        result = sqlite3_step(probe);
        // A schema without entries ends with SQLITE_DONE at once, which is as good as a row here.
        if (result == SQLITE_ROW || result == SQLITE_DONE) {
            result = SQLITE_OK;
        }
    }
    sqlite3_finalize(probe);
    if (result == SQLITE_OK) {
        return;
    }
    // The code and the message belong to the connection, so both are read before it is closed. The
    // destructor does not run when a constructor throws, hence the explicit close.
    if (!meansLogUnavailable(sqlite3_extended_errcode(handle_))) {
        const std::string message = lastMessage();
        close();
        throw MessagesAccessError::queryFailed(message);
    }
    close();
    open(uri(path, true));
    immutable_ = true;
}

ReadOnlyDatabase::~ReadOnlyDatabase() {
    close();
}

void ReadOnlyDatabase::open(const std::string& uri) {
    const int result =
        sqlite3_open_v2(uri.c_str(), &handle_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // SQLite usually hands back a connection even when opening fails. It carries the message and
    // must still be closed; it is null only when no memory could be had for it.
    if (result != SQLITE_OK) {
        const std::string message = handle_ != nullptr ? std::string(sqlite3_errmsg(handle_))
                                                       : "SQLite error " + std::to_string(result);
        close();
        throw MessagesAccessError::queryFailed(message);
    }
    sqlite3_extended_result_codes(handle_, 1);
    // Whole-table scans read the file through a memory map rather than a read call per page.
    sqlite3_exec(handle_, "PRAGMA mmap_size=2147418112", nullptr, nullptr, nullptr);
}

void ReadOnlyDatabase::close() {
    if (handle_ != nullptr) {
        sqlite3_close_v2(handle_);
        // Resetting the handle makes a second close harmless, such as the destructor's.
        handle_ = nullptr;
    }
}

std::string ReadOnlyDatabase::lastMessage() const {
    return handle_ != nullptr ? std::string(sqlite3_errmsg(handle_)) : std::string("no database");
}

void ReadOnlyDatabase::each(std::string_view sql, const std::vector<SQLiteBinding>& bindings,
                            const std::function<void(const Row&)>& row) {
    StatementGuard guard;
    // The length is passed along, so the text needs no closing NUL. Empty SQL prepares without an
    // error but leaves no statement, which the null test catches.
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &guard.statement, nullptr) !=
            SQLITE_OK ||
        guard.statement == nullptr) {
        throw MessagesAccessError::queryFailed(lastMessage());
    }
    // SQLite numbers parameters from 1, so the first binding goes to ?1.
    int parameter = 1;
    for (const SQLiteBinding& binding : bindings) {
        int result = SQLITE_OK;
        if (const auto* text = std::get_if<std::string>(&binding.value)) {
            // SQLITE_TRANSIENT makes SQLite copy the text. The length -1 ends it at its first NUL.
            result = sqlite3_bind_text(guard.statement, parameter, text->c_str(), -1, SQLITE_TRANSIENT);
        } else {
            result = sqlite3_bind_int64(guard.statement, parameter, std::get<std::int64_t>(binding.value));
        }
        if (result != SQLITE_OK) {
            throw MessagesAccessError::queryFailed(lastMessage());
        }
        ++parameter;
    }
    const Row current(guard.statement);
    int result;
    while ((result = sqlite3_step(guard.statement)) == SQLITE_ROW) {
        row(current);
    }
    // A failure can come after some rows were already handed to the callback, so what the callback
    // gathered is complete only when this method returns normally.
    if (result != SQLITE_DONE) {
        throw MessagesAccessError::queryFailed(lastMessage());
    }
}

} // namespace quorvel
