/*
 * Creates a chat database file in SQLite and fills it one row at a time. The constructor opens the
 * file, sets up journaling and creates the tables. After that handle, chat and message insert rows
 * through run and return the new row ids, which feed the later calls: handle ids go to chat and
 * message, and the chat id goes to message. A statement that fails throws std::runtime_error.
 * archivedBody needs no database and builds a blob that can be passed to message as the attributed
 * body.
 */
#include "MailMessagesChatDatabase.h"

#include <sqlite3.h>

#include <stdexcept>
#include <variant>

namespace quorvel::e2e {

// One SQL parameter. The variant's alternative decides which bind call run makes, and
// std::monostate, the default, becomes NULL.
struct SyntheticChatDatabase::Value {
    std::variant<std::monostate, std::int64_t, std::string, Blob> value;

    Value(std::int64_t number)
        : value(number) {}
    Value(std::string text)
        : value(std::move(text)) {}
    // An absent optional leaves the variant at std::monostate, so the column gets NULL. An empty
    // string that is present is stored as empty text instead, which SQL treats as different from
    // NULL.
    Value(std::optional<std::string> text) {
        if (text) {
            value = std::move(*text);
        }
    }
    Value(std::optional<Blob> blob) {
        if (blob) {
            value = std::move(*blob);
        }
    }
};

SyntheticChatDatabase::SyntheticChatDatabase(const std::string& path) {
    // SQLite normally hands back a connection even when opening fails, and it still has to be
    // closed. The destructor cannot do that here, because it does not run for an object whose
    // constructor throws.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("cannot create " + path);
    }
    exec("PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, committed rows stay in the write-ahead log beside the main
    // file while this connection is open. A reader that looked only at the main file would miss
    // them.
    exec("PRAGMA wal_autocheckpoint=0");
    // Plain CREATE TABLE fails if the table exists, so the path must not already hold such a
    // database. Row ids start at 1, so a message whose handle_id is 0 matches no handle.
    exec(R"(
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,
                     service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service));
CREATE TABLE chat (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER,
                   state INTEGER, account_id TEXT, chat_identifier TEXT, service_name TEXT, room_name TEXT,
                   display_name TEXT, group_id TEXT);
CREATE TABLE chat_handle_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
                               handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE,
                               UNIQUE(chat_id, handle_id));
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,
                      handle_id INTEGER DEFAULT 0, subject TEXT, attributedBody BLOB, service TEXT,
                      date INTEGER, date_read INTEGER, date_delivered INTEGER, is_from_me INTEGER DEFAULT 0,
                      is_read INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0);
CREATE TABLE chat_message_join (chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
                                message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
                                message_date INTEGER DEFAULT 0, PRIMARY KEY (chat_id, message_id));
CREATE INDEX chat_message_join_idx_message_id_only ON chat_message_join(message_id);
CREATE INDEX message_idx_handle ON message(handle_id, date);
)");
}

SyntheticChatDatabase::~SyntheticChatDatabase() {
    sqlite3_close(db_);
}

void SyntheticChatDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases SQLite's buffer, as the exception is
        // built afterwards.
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("chat database: " + message);
    }
}

void SyntheticChatDatabase::run(const char* sql, const std::vector<Value>& values) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // Vector positions count from 0 and SQL parameters from 1, so values[0] fills ?1 and values[5]
    // fills ?6. The order of the list must therefore follow the numbering in the statement.
    for (int k = 0; k < static_cast<int>(values.size()); ++k) {
        const auto& value = values[static_cast<std::size_t>(k)].value;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(statement, k + 1, *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on
            // the caller's buffer. The explicit size keeps any zero bytes inside the text.
            sqlite3_bind_text(statement, k + 1, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        } else if (const auto* blob = std::get_if<Blob>(&value)) {
            sqlite3_bind_blob(statement, k + 1, blob->data(), static_cast<int>(blob->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, k + 1);
        }
    }
    // One step completes an INSERT and gives SQLITE_DONE. A statement that returns rows would give
    // SQLITE_ROW and end in the exception, so run suits only statements without results.
    // Finalizing before the check releases the statement on both paths.
    const int result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
}

std::int64_t SyntheticChatDatabase::handle(const std::string& id, const std::string& service) {
    // The pair of id and service is unique, so adding the same pair twice throws rather than
    // returning the existing row. The same id under another service is accepted.
    run("INSERT INTO handle (id, service) VALUES (?1, ?2)", {Value{id}, Value{service}});
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t SyntheticChatDatabase::chat(const std::string& guid, const std::string& chatIdentifier,
                                         std::optional<std::string> displayName, const std::string& service,
                                         const std::vector<std::int64_t>& handles) {
    run("INSERT INTO chat (guid, chat_identifier, display_name, service_name) VALUES (?1, ?2, ?3, ?4)",
        {Value{guid}, Value{chatIdentifier}, Value{std::move(displayName)}, Value{service}});
    // The id is read before the loop, because each join row inserted there changes what
    // sqlite3_last_insert_rowid returns. A handle listed twice breaks the join table's UNIQUE rule
    // and throws.
    const std::int64_t chat = sqlite3_last_insert_rowid(db_);
    for (std::int64_t handle : handles) {
        run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)",
            {Value{chat}, Value{handle}});
    }
    return chat;
}

std::int64_t SyntheticChatDatabase::message(std::int64_t chat, const std::string& guid,
                                            std::optional<std::string> text,
                                            std::optional<Blob> attributedBody, std::int64_t date,
                                            bool fromMe, std::int64_t handle) {
    run("INSERT INTO message (guid, text, attributedBody, date, is_from_me, handle_id) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6)",
        {Value{guid}, Value{std::move(text)}, Value{std::move(attributedBody)}, Value{date},
         Value{std::int64_t{fromMe ? 1 : 0}}, Value{handle}});
    const std::int64_t message = sqlite3_last_insert_rowid(db_);
    // The message belongs to a chat only through this row. It repeats the message's date, so both
    // tables hold the same value.
    run("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)",
        {Value{chat}, Value{message}, Value{date}});
    return message;
}

// Builds the blob by appending fixed byte runs and class names around the given text. Only the
// text and its length differ between calls.
SyntheticChatDatabase::Blob SyntheticChatDatabase::archivedBody(std::string_view text) {
    Blob blob;
    const auto bytes = [&](std::initializer_list<int> values) {
        for (int b : values) {
            blob.push_back(static_cast<std::uint8_t>(b));
        }
    };
    const auto chars = [&](std::string_view values) {
        // Appends the characters alone, with no terminator or length, so any length has to be
        // written separately through bytes.
        blob.insert(blob.end(), values.begin(), values.end());
    };
    bytes({0x04, 0x0B});
    chars("streamtyped");
    bytes({0x81, 0xE8, 0x03, 0x84, 0x01, 0x40, 0x84, 0x84, 0x84, 0x12});
    chars("NSAttributedString");
    bytes({0x00, 0x84, 0x84, 0x08});
    chars("NSObject");
    bytes({0x00, 0x85, 0x92, 0x84, 0x84, 0x84, 0x08});
    chars("NSString");
    bytes({0x01, 0x94, 0x84, 0x01, 0x2B});
    // The string's length: one byte below 0x80, else 0x81 and 16 bits, little-endian.
    if (text.size() < 0x80) {
        bytes({static_cast<int>(text.size())});
    } else {
        // A text of 300 bytes (0x012C) gives 0x81, 0x2C, 0x01. The size counts bytes, not
        // characters, so "é" in UTF-8 counts as two. Two length bytes can express at most 65535.
        bytes({0x81, static_cast<int>(text.size() & 0xFF), static_cast<int>((text.size() >> 8) & 0xFF)});
    }
    chars(text);
    bytes({0x86, 0x84, 0x02, 0x69, 0x49, 0x01, 0x05, 0x92, 0x84, 0x84, 0x84, 0x0C});
    chars("NSDictionary");
    bytes({0x00, 0x94, 0x84, 0x01, 0x69, 0x01, 0x92, 0x84, 0x96, 0x96, 0x1D});
    chars("__kIMMessagePartAttributeName");
    bytes({0x86, 0x92, 0x84, 0x84, 0x84, 0x08});
    chars("NSNumber");
    bytes({0x00, 0x84, 0x84, 0x07});
    chars("NSValue");
    bytes({0x00, 0x94, 0x84, 0x01, 0x2A, 0x84, 0x99, 0x99, 0x00, 0x86, 0x86, 0x86});
    return blob;
}

} // namespace quorvel::e2e
