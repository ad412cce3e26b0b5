// messages_search and messages_conversations on a synthetic Messages database of 1,000,000 messages, next to
// the same SQL run by the sqlite3 shell on the same file.
//
// The database is made once per run in a private temporary folder, or kept at the path that
// QUORVEL_BENCH_MESSAGES_DB names (made there when missing, reused when present).
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelApp/Messages/MessagesService.h"
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"
#include "Support/ChatDatabaseBuilder.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Fills a synthetic chat database from fixed seeds, then times searches and conversation lists on
// it through the adapter, through the service's JSON, and through a sqlite3 child process. Fixture
// makes or reuses the file on first use and holds the adapter and service that the in-process
// benchmarks share. The message text and the searched word come from the same vocabulary(), so a
// reused file fits only the generator that wrote it. In-process benchmarks measure a call, while
// the shell ones measure a whole process from spawn to exit.
extern char** environ;

namespace {

using namespace quorvel;

constexpr int messageCount = 1'000'000;
constexpr int chatCount = 2'000;
// Must not be less than chatCount, because chat c takes handle c as its first member.
constexpr int handleCount = 3'000;
constexpr std::size_t vocabularySize = 40'000;
// Counted from 0, so this is the 51st word. Its weight is 1/51 against about 11.2 for the whole
// list, so this rank alone supplies roughly 0.18% of the words drawn.
constexpr std::size_t queryRank = 50;

const std::vector<std::string>& vocabulary() {
    static const std::vector<std::string> words = [] {
        static const char* onsets[] = {"b", "c",  "d",  "f",  "g",  "h",  "j",  "k", "l",
                                       "m", "n",  "p",  "qu", "r",  "s",  "t",  "v", "w",
                                       "z", "br", "st", "tr", "ch", "sh", "pl", "gr"};
        static const char* vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai"};
        // The list is recomputed in each run, while a kept database holds text from an earlier
        // one. Changing the seed or the order of draws therefore calls for a new database file.
        std::mt19937 random(11);
        std::vector<std::string> made;
        while (made.size() < vocabularySize) {
            std::string word;
            for (int s = 0, n = 1 + static_cast<int>(random() % 3); s < n; ++s) {
                word += onsets[random() % std::size(onsets)];
                word += vowels[random() % std::size(vowels)];
            }
            made.push_back(word + (random() % 3 == 0 ? "n" : ""));
        }
        return made;
    }();
    return words;
}

// Draws ranks from 0 to n - 1, low ranks most often. It picks both the words of a message and the
// chat that the message goes to.
class ZipfRanks {
public:
    ZipfRanks(std::size_t n, double exponent)
        : cumulative_(n) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            sum += 1.0 / std::pow(static_cast<double>(k + 1), exponent);
            cumulative_[k] = sum;
        }
        // Dividing by the total turns the running sums into shares of 1. With the 2,000 chats and
        // exponent 1.1 the first share is about 0.17, so the busiest chat gets about a sixth of
        // the messages.
        for (double& c : cumulative_) {
            c /= sum;
        }
    }
    std::size_t operator()(std::mt19937_64& random) const {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        // Binary search over the rising shares; the last one is exactly 1, so a draw below 1 finds
        // an entry.
        return static_cast<std::size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) -
                                        cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

// Lets through the codes for success, a finished statement and an available row. For others it
// must run straight after the failing call, since sqlite3_errmsg describes the connection's most
// recent one.
void check(int result, sqlite3* db) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

/// Chats of one or several people, messages spread unevenly over them, dates from 2019 on (the oldest tenth
/// in seconds, the rest in nanoseconds), seven in ten with text, most others with only an attributed body.
void makeDatabase(const std::string& path) {
    testing::ChatDatabaseBuilder builder(path, testing::ChatDatabaseBuilder::Journal::writeAheadLog);
    // One transaction spans all the inserts; otherwise each of the millions of rows would be
    // committed on its own.
    builder.exec("BEGIN");
    sqlite3* db = builder.connection();
    std::mt19937_64 random(2026);
    sqlite3_stmt* insertHandle = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO handle (id, service) VALUES (?1, 'iMessage')", -1, &insertHandle,
                       nullptr);
    // Later inserts refer to a handle by h, and to a chat by c. This relies on empty tables giving
    // out ROWIDs 1, 2, 3 in the order of insertion.
    for (int h = 1; h <= handleCount; ++h) {
        const std::string id = h % 4 == 0 ? "person" + std::to_string(h) + "@example.com"
                                          : "+1555" + std::to_string(1'000'000 + h);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because id is destroyed at
        // the end of each round.
        sqlite3_bind_text(insertHandle, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(insertHandle), db);
        sqlite3_reset(insertHandle);
    }
    sqlite3_finalize(insertHandle);

    sqlite3_stmt* insertChat = nullptr;
    sqlite3_stmt* insertMember = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO chat (guid, chat_identifier, display_name, service_name) VALUES (?1, ?2, ?3, ?4)",
        -1, &insertChat, nullptr);
    // The random draws for a group can name the same handle twice, and OR IGNORE skips a row that
    // would break a uniqueness constraint instead of failing the run.
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)", -1,
                       &insertMember, nullptr);
    // One extra slot lets the chat number be the index; slot 0 stays empty.
    std::vector<std::vector<int>> members(chatCount + 1);
    for (int c = 1; c <= chatCount; ++c) {
        const bool group = c % 4 == 0;
        // One person per one-to-one chat; groups start with theirs too.
        const int first = c;
        members[c].push_back(first);
        if (group) {
            // The count is drawn once, in the loop's initialiser. A group gets 2 to 7 draws
            // besides its first member, and a handle drawn twice stays twice in the list, which
            // makes it a likelier sender.
            for (int k = 0, n = 2 + static_cast<int>(random() % 6); k < n; ++k) {
                members[c].push_back(1 + static_cast<int>(random() % handleCount));
            }
        }
        // A one-to-one chat has a number not divisible by 4, and so does its handle, which is then
        // a phone number. The identifier repeats it exactly: chat 5 and handle 5 are both
        // +15551000005.
        const std::string identifier =
            group ? "chat" + std::to_string(100'000 + c) : "+1555" + std::to_string(1'000'000 + first);
        const std::string guid = std::string(group ? "iMessage;+;" : "iMessage;-;") + identifier;
        sqlite3_bind_text(insertChat, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insertChat, 2, identifier.c_str(), -1, SQLITE_TRANSIENT);
        // Groups are multiples of 4, so only multiples of 12 get a name; chat 12 is "Group 12".
        if (group && c % 3 == 0) {
            sqlite3_bind_text(insertChat, 3, ("Group " + std::to_string(c)).c_str(), -1, SQLITE_TRANSIENT);
        } else {
            // sqlite3_reset keeps earlier bindings, so without this an unnamed chat would inherit
            // the name of the last named group.
            sqlite3_bind_null(insertChat, 3);
        }
        sqlite3_bind_text(insertChat, 4, c % 10 == 0 ? "SMS" : "iMessage", -1, SQLITE_STATIC);
        check(sqlite3_step(insertChat), db);
        sqlite3_reset(insertChat);
        for (int handle : members[c]) {
            sqlite3_bind_int(insertMember, 1, c);
            sqlite3_bind_int(insertMember, 2, handle);
            check(sqlite3_step(insertMember), db);
            sqlite3_reset(insertMember);
        }
    }
    sqlite3_finalize(insertChat);
    sqlite3_finalize(insertMember);

    sqlite3_stmt* insertMessage = nullptr;
    sqlite3_stmt* insertJoin = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO message (guid, text, attributedBody, date, is_from_me, handle_id) VALUES "
                       "(?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &insertMessage, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)", -1,
        &insertJoin, nullptr);
    const ZipfRanks words(vocabularySize, 1.0);
    const ZipfRanks chats(chatCount, 1.1);
    const std::int64_t firstSeconds = 568'000'000; // 2019
    for (int n = 0; n < messageCount; ++n) {
        const int chat = 1 + static_cast<int>(chats(random));
        // Steps of 200 seconds with less than 150 of jitter keep the dates strictly rising with n,
        // at least 51 seconds apart.
        const std::int64_t seconds =
            firstSeconds + static_cast<std::int64_t>(n) * 200 + static_cast<std::int64_t>(random() % 150);
        // The first 100,000 messages keep plain seconds, numbers far smaller than the nanosecond
        // values after them. As they are also the oldest, sorting by the raw column is still
        // chronological. The largest value, about 7.7e17, fits in 64 bits.
        const std::int64_t date =
            n < messageCount / 10
                ? seconds
                : seconds * 1'000'000'000 + static_cast<std::int64_t>(random() % 1'000'000'000);
        const bool fromMe = random() % 10 < 4;
        // Handle 0 matches no row, so a left join gives no sender for one's own messages. Others
        // come from a member of the chat, and that list holds at least its first member.
        const int handle = fromMe ? 0 : members[chat][random() % members[chat].size()];
        std::string text;
        for (int w = 0, count = 3 + static_cast<int>(random() % 25); w < count; ++w) {
            std::string word = vocabulary()[words(random)];
            if (w == 0) {
                word[0] = static_cast<char>(word[0] - 'a' + 'A');
            }
            text += (w > 0 ? " " : "") + word;
        }
        text += random() % 5 == 0 ? "?" : ".";
        if (random() % 50 == 0) {
            text += " \u00C0 bient\u00F4t \U0001F642";
        }
        const std::string guid = "SYN-" + std::to_string(n) + "-0000-4000-8000-SYNTHETIC";
        sqlite3_bind_text(insertMessage, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
        const auto kind = random() % 100;
        std::vector<std::uint8_t> blob;
        if (kind < 70) {
            sqlite3_bind_text(insertMessage, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(insertMessage, 3);
        } else if (kind < 99) {
            // The same sentence goes into the blob only, so a query on the text column cannot find
            // its words.
            blob = testing::ChatDatabaseBuilder::archivedBody(text);
            // Both columns are bound in each branch because the statement still carries the
            // previous message's values.
            sqlite3_bind_null(insertMessage, 2);
            sqlite3_bind_blob(insertMessage, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(insertMessage, 2);
            sqlite3_bind_null(insertMessage, 3);
        }
        sqlite3_bind_int64(insertMessage, 4, date);
        sqlite3_bind_int(insertMessage, 5, fromMe ? 1 : 0);
        sqlite3_bind_int(insertMessage, 6, handle);
        check(sqlite3_step(insertMessage), db);
        sqlite3_reset(insertMessage);
        sqlite3_bind_int(insertJoin, 1, chat);
        // Read before the join row is inserted, since that insert on the same connection may
        // change the last ROWID.
        sqlite3_bind_int64(insertJoin, 2, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int64(insertJoin, 3, date);
        check(sqlite3_step(insertJoin), db);
        sqlite3_reset(insertJoin);
    }
    sqlite3_finalize(insertMessage);
    sqlite3_finalize(insertJoin);
    // The commit comes first because a checkpoint cannot run inside an open transaction. TRUNCATE
    // then moves the write-ahead log into the main file, which matters because Fixture renames
    // that file alone. ANALYZE stores the statistics the query planner uses.
    builder.exec("COMMIT; ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
}

/// The database file, made on first use.
class Fixture {
public:
    // Made on the first call. The in-process benchmarks call it before their loop and shellSeconds
    // before it reads the clock, so making the database is not timed.
    static Fixture& shared() {
        static Fixture fixture;
        return fixture;
    }

    const std::string& path() const { return path_; }
    SQLiteMessagesAdapter& adapter() { return *adapter_; }
    MessagesService& service() { return *service_; }

    ~Fixture() {
        // The folder name is set only for a temporary database, so a file named by the environment
        // variable survives the run. The error code overload keeps a failed removal from throwing
        // out of the destructor.
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

private:
    Fixture() {
        // A variable that is set but empty counts as unset.
        if (const char* kept = std::getenv("QUORVEL_BENCH_MESSAGES_DB"); kept != nullptr && *kept != '\0') {
            path_ = kept;
        } else {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                                  "/quorvel-bench-messages-XXXXXX";
            // mkdtemp replaces the X characters in place, so it needs a writable buffer, and
            // pattern holds the real folder name afterwards.
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("mkdtemp failed");
            }
            folder_ = pattern;
            path_ = folder_ + "/chat.db";
        }
        // Only existence is tested: a file already at the path is used as it is, whatever its
        // contents.
        if (!std::filesystem::exists(path_)) {
            // Made aside and moved in whole, so that a failed run leaves nothing to reuse.
            const std::string partial = path_ + ".partial";
            // Clears what an interrupted run may have left; a missing file is no error here.
            std::filesystem::remove(partial);
            makeDatabase(partial);
            std::filesystem::rename(partial, path_);
        }
        auto defaults = std::make_shared<platform::InMemoryUserDefaults>();
        auto bookmark = std::make_shared<MessagesDatabaseBookmark>(defaults);
        // The adapter is given the bookmark, not a path, so the path is stored before the adapter
        // is made.
        bookmark->remember(path_);
        adapter_ = std::make_shared<SQLiteMessagesAdapter>(bookmark);
        service_ = std::make_shared<MessagesService>(adapter_);
    }

    std::string folder_;
    std::string path_;
    std::shared_ptr<SQLiteMessagesAdapter> adapter_;
    std::shared_ptr<MessagesService> service_;
};

const std::string& queryWord() {
    return vocabulary()[queryRank];
}

/// The shell reads `sql` from standard input against the database opened read-only; its output is discarded.
double shellSeconds(const std::string& sql) {
    const std::string script = Fixture::shared().path() + ".bench.sql";
    // The temporary stream is closed at the end of this statement, so the script is fully written
    // before the shell opens it. It lies beside the database, whose folder must therefore be
    // writable.
    std::ofstream(script) << sql;
    const std::string uri = "file:" + Fixture::shared().path() + "?mode=ro";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // With -bail the shell stops at the first SQL error and exits with a non-zero status, which
    // the check after the wait turns into an exception.
    char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-bail"), const_cast<char*>(uri.c_str()),
                    nullptr};
    // The measured span includes starting the process, opening the database and formatting the
    // rows, besides the query itself.
    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Looks for sqlite3 on the PATH and passes on this process's environment. The error comes back
    // as the return value, not through errno.
    if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        throw std::runtime_error("sqlite3 shell not found");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    ::unlink(script.c_str());
    // A shell killed by a signal fails the first test, one that reported an error fails the
    // second; either way its time is discarded.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("sqlite3 shell failed");
    }
    return std::chrono::duration<double>(end - begin).count();
}

// An exception from the shell marks this benchmark as failed, and the remaining ones still run.
// Benchmarks using it must be registered with UseManualTime, as it reports the child's time
// itself.
void runShell(benchmark::State& state, const std::string& sql) {
    try {
        for (auto _ : state) {
            state.SetIterationTime(shellSeconds(sql));
        }
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

std::string likeSearchSQL() {
    // The OR branch returns all rows that have only an attributed body, about 29% of the messages,
    // since SQL cannot look inside the blob; these are candidates, not confirmed matches. The
    // query word holds only letters, so it needs no escaping. LIKE ignores ASCII case, so a
    // capitalised first word matches too.
    return "SELECT m.guid, m.text, m.attributedBody, m.date, m.is_from_me, h.id,\n"
           "       c.guid, c.chat_identifier, c.display_name\n"
           "FROM message m\n"
           "JOIN chat_message_join j ON j.message_id = m.ROWID\n"
           "JOIN chat c ON c.ROWID = j.chat_id\n"
           "LEFT JOIN handle h ON h.ROWID = m.handle_id\n"
           "WHERE m.text LIKE '%" +
           queryWord() +
           "%' ESCAPE '\\'\n"
           "   OR (m.text IS NULL AND m.attributedBody IS NOT NULL)\n"
           "ORDER BY m.date DESC;\n";
}

void BM_MessagesSearch_Adapter(benchmark::State& state) {
    auto& adapter = Fixture::shared().adapter();
    std::int64_t total = 0;
    for (auto _ : state) {
        // The limit of 25 applies to the hits returned; the total is kept for the counter.
        total = adapter.search(queryWord(), 25).total;
    }
    state.counters["matches"] = static_cast<double>(total);
}
BENCHMARK(BM_MessagesSearch_Adapter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MessagesSearch_ServiceJSON(benchmark::State& state) {
    auto& service = Fixture::shared().service();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.searchJSON(queryWord(), 25));
    }
}
BENCHMARK(BM_MessagesSearch_ServiceJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

// The search statement as the shell runs it: LIKE on the text, every row without text but with an attributed
// body.
void BM_MessagesSearch_SqliteShell(benchmark::State& state) {
    runShell(state, likeSearchSQL());
}
BENCHMARK(BM_MessagesSearch_SqliteShell)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same statement counted instead of printed: the shell's query time without its output.
void BM_MessagesSearch_SqliteShellCounted(benchmark::State& state) {
    std::string sql = likeSearchSQL();
    // Removes the final line break and then the semicolon, so that the statement can stand in
    // parentheses as a subquery. likeSearchSQL() must keep ending in exactly these two characters.
    sql.pop_back();
    sql.pop_back();
    runShell(state, "SELECT COUNT(*) FROM (" + sql + ");\n");
}
BENCHMARK(BM_MessagesSearch_SqliteShellCounted)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MessagesConversations_Adapter(benchmark::State& state) {
    auto& adapter = Fixture::shared().adapter();
    std::int64_t total = 0;
    for (auto _ : state) {
        total = adapter.conversations(25).total;
    }
    state.counters["conversations"] = static_cast<double>(total);
}
BENCHMARK(BM_MessagesConversations_Adapter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MessagesConversations_ServiceJSON(benchmark::State& state) {
    auto& service = Fixture::shared().service();
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.conversationsJSON(25));
    }
}
BENCHMARK(BM_MessagesConversations_ServiceJSON)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three statements of a conversations call: participants, the list with LIMIT 25, the count.
void BM_MessagesConversations_SqliteShell(benchmark::State& state) {
    runShell(
        state, SQLiteMessagesAdapter::participantsStatement + ";\n" +
                   [] {
                       std::string list = SQLiteMessagesAdapter::conversationListStatement;
                       // The shell binds no parameters, so the limit is written into a copy of the
                       // statement. It must stay equal to the 25 passed to conversations() for the
                       // times to be comparable.
                       list.replace(list.find("?1"), 2, "25");
                       return list;
                   }() +
                   ";\n" + SQLiteMessagesAdapter::conversationCountStatement + ";\n");
}
BENCHMARK(BM_MessagesConversations_SqliteShell)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
