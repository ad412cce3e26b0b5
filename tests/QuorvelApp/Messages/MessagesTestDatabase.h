/*
 * Builds SQLite files laid out like a Messages database and gives tests a throwaway folder to keep
 * them in. The database object opens its own connection, creates the schema in its constructor and
 * closes the connection in its destructor. Its insert methods return row ids that callers pass to
 * later inserts: handles first, then the chat that links them, then the messages of that chat.
 * These inserts share one private helper, which throws when SQLite refuses a statement, so a
 * broken fixture stops the test at once.
 */
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::messagestests {

/// A private folder (mode 0700) removed with everything in it when the object goes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorvel-messages-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs the string's writable
        // buffer; afterwards `pattern` holds the real folder name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overloads keep the destructor from throwing. The owner's rights are
        // restored first because a folder stripped of them by a test could not be listed or
        // emptied.
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would hold the same path, and whichever object went first would delete the folder
    // under the other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// A Messages database with the tables and columns the reader uses, written through its own connection.
class MessagesTestDatabase {
public:
    using Blob = std::vector<std::uint8_t>;

    explicit MessagesTestDatabase(const std::string& path, bool writeAheadLog = false) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot create test database");
        }
        // Skips the disk syncs. Losing data in a power cut does not matter for a file that lives
        // as long as one test.
        exec("PRAGMA synchronous=OFF");
        if (writeAheadLog) {
            exec("PRAGMA journal_mode=WAL");
            // Without automatic checkpoints, committed rows stay in the -wal file until a
            // checkpoint is asked for or the last connection closes.
            exec("PRAGMA wal_autocheckpoint=0");
        }
        // The join tables reference their parents, but message.handle_id has no foreign key, so a
        // message may carry 0 or the id of a handle that does not exist.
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
    ~MessagesTestDatabase() { sqlite3_close(db_); }
    MessagesTestDatabase(const MessagesTestDatabase&) = delete;
    MessagesTestDatabase& operator=(const MessagesTestDatabase&) = delete;

    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocates the error text, so it is copied into a string before being freed.
            std::string message = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("test database: " + message);
        }
    }

    // Returns the new ROWID. The pair of id and service is unique: the same address under another
    // service gets a second row, while an exact repeat throws.
    std::int64_t handle(const std::string& id, const std::string& service = "iMessage") {
        run("INSERT INTO handle (id, service) VALUES (?1, ?2)", {Value{id}, Value{service}});
        return sqlite3_last_insert_rowid(db_);
    }

    // Inserts the chat and then one join row per handle. A nullopt is stored as NULL and an empty
    // string as an empty string, so tests can tell the two apart. A repeated guid or a handle
    // listed twice breaks a UNIQUE rule and throws.
    std::int64_t chat(const std::string& guid, std::optional<std::string> chatIdentifier,
                      std::optional<std::string> displayName, std::optional<std::string> service,
                      const std::vector<std::int64_t>& handles = {}) {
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

    // Writes the message and its link to the chat. The date goes into both rows as given, with no
    // unit conversion, so that queries ordering by either column agree. Pass 0 as `handle` for a
    // message without a sender row.
    std::int64_t message(std::int64_t chat, const std::string& guid, std::optional<std::string> text,
                         std::optional<Blob> body, std::int64_t date, bool fromMe, std::int64_t handle) {
        run("INSERT INTO message (guid, text, attributedBody, date, is_from_me, handle_id) VALUES "
            "(?1, ?2, ?3, ?4, ?5, ?6)",
            {Value{guid}, Value{std::move(text)}, Value{std::move(body)}, Value{date}, Value{fromMe ? 1 : 0},
             Value{handle}});
        const std::int64_t message = sqlite3_last_insert_rowid(db_);
        run("INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)",
            {Value{chat}, Value{message}, Value{date}});
        return message;
    }

    sqlite3* handle() const { return db_; }

private:
    // One bound parameter. The constructor chosen by the argument's type sets the flags, and an
    // empty optional keeps its kind while standing for SQL NULL.
    struct Value {
        Value(std::string text)
            : text(std::move(text)) {}
        Value(std::optional<std::string> text)
            : text(std::move(text))
            , isText(true) {}
        Value(std::optional<Blob> blob)
            : blob(std::move(blob))
            , isBlob(true) {}
        Value(std::int64_t number)
            : number(number)
            , isNumber(true) {}
        Value(int number)
            : number(number)
            , isNumber(true) {}
        std::optional<std::string> text;
        std::optional<Blob> blob;
        std::int64_t number = 0;
        bool isText = true;
        bool isBlob = false;
        bool isNumber = false;
    };

    // Prepares, binds, steps once and finalizes. It suits statements that return no rows, since a
    // result other than SQLITE_DONE throws.
    void run(const char* sql, const std::vector<Value>& values) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        for (int k = 0; k < static_cast<int>(values.size()); ++k) {
            const Value& v = values[static_cast<std::size_t>(k)];
            // Numbers are tested first, then blobs, and text is what remains, because isText is
            // true by default and so cannot decide the case. Parameters count from 1 while the
            // vector counts from 0: values[0] fills ?1.
            if (v.isNumber) {
                sqlite3_bind_int64(statement, k + 1, v.number);
            } else if (v.isBlob) {
                if (v.blob) {
                    sqlite3_bind_blob(statement, k + 1, v.blob->data(), static_cast<int>(v.blob->size()),
                                      SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_null(statement, k + 1);
                }
            } else if (v.text) {
                sqlite3_bind_text(statement, k + 1, v.text->c_str(), static_cast<int>(v.text->size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement, k + 1);
            }
        }
        const int result = sqlite3_step(statement);
        // Finalizing comes before the check so that the statement is released on the failure path
        // too; the connection still holds the message of the failed step.
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }

    sqlite3* db_ = nullptr;
};

} // namespace quorvel::messagestests
