#include "ChatDatabaseBuilder.h"

#include "QuorvelCore/Messages/AttributedBodyBlobs.h"

#include <sqlite3.h>

#include <stdexcept>
#include <variant>

namespace quorvel::testing {

struct ChatDatabaseBuilder::Value {
    std::variant<std::monostate, std::int64_t, std::string, Blob> value;

    Value(std::int64_t number)
        : value(number) {}
    Value(std::string text)
        : value(std::move(text)) {}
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

ChatDatabaseBuilder::ChatDatabaseBuilder(const std::string& path, Journal journal) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        throw std::runtime_error("cannot create " + path);
    }
    exec("PRAGMA synchronous=OFF");
    if (journal == Journal::writeAheadLog) {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA wal_autocheckpoint=0");
    }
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
CREATE INDEX chat_message_join_idx_message_date_id_chat_id ON chat_message_join(chat_id, message_date, message_id);
CREATE INDEX message_idx_handle ON message(handle_id, date);
CREATE INDEX chat_handle_join_idx_handle_id ON chat_handle_join(handle_id);
)");
}

ChatDatabaseBuilder::~ChatDatabaseBuilder() {
    sqlite3_close(db_);
}

void ChatDatabaseBuilder::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("chat database: " + message);
    }
}

void ChatDatabaseBuilder::run(const char* sql, const std::vector<Value>& values) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
    for (int k = 0; k < static_cast<int>(values.size()); ++k) {
        const auto& value = values[static_cast<std::size_t>(k)].value;
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            sqlite3_bind_int64(statement, k + 1, *number);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            sqlite3_bind_text(statement, k + 1, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        } else if (const auto* blob = std::get_if<Blob>(&value)) {
            sqlite3_bind_blob(statement, k + 1, blob->data(), static_cast<int>(blob->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, k + 1);
        }
    }
    const int result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db_));
    }
}

std::int64_t ChatDatabaseBuilder::handle(const std::string& id, const std::string& service) {
    run("INSERT INTO handle (id, service) VALUES (?1, ?2)", {Value{id}, Value{service}});
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t ChatDatabaseBuilder::chat(const std::string& guid, std::optional<std::string> chatIdentifier,
                                       std::optional<std::string> displayName,
                                       std::optional<std::string> service,
                                       const std::vector<std::int64_t>& handles) {
    run("INSERT INTO chat (guid, chat_identifier, display_name, service_name) VALUES (?1, ?2, ?3, ?4)",
        {Value{guid}, Value{std::move(chatIdentifier)}, Value{std::move(displayName)},
         Value{std::move(service)}});
    const std::int64_t chat = sqlite3_last_insert_rowid(db_);
    for (std::int64_t handle : handles) {
        run("INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)",
            {Value{chat}, Value{handle}});
    }
    return chat;
}

std::int64_t ChatDatabaseBuilder::message(std::int64_t chat, const std::string& guid,
                                          std::optional<std::string> text, std::optional<Blob> attributedBody,
                                          std::int64_t date, bool fromMe, std::int64_t handle) {
    run("INSERT INTO message (guid, text, attributedBody, date, is_from_me, handle_id) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6)",
        {Value{guid}, Value{std::move(text)}, Value{std::move(attributedBody)}, Value{date},
         Value{std::int64_t{fromMe ? 1 : 0}}, Value{handle}});
    const std::int64_t message = sqlite3_last_insert_rowid(db_);
    run("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)",
        {Value{chat}, Value{message}, Value{date}});
    return message;
}

ChatDatabaseBuilder::Blob ChatDatabaseBuilder::archivedBody(std::string_view text) {
    return mailtests::archivedBody(text);
}

} // namespace quorvel::testing
