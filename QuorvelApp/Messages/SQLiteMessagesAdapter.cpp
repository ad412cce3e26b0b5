/*
 * Lists conversations, searches messages and reads one conversation by running fixed SQL over the
 * chat, message and handle tables. Each call goes through withDatabase, which gets the path from
 * the bookmark, tests access and keeps a connection open while the call's body runs. Rows become
 * records by column position, so a statement's SELECT list and the function reading its rows must
 * change together. Participants are loaded beforehand into a map by chat guid, because the
 * conversation statements do not select them. Search must register its SQL function before running
 * the statement that uses it. Results are finally put in the order of MessagesRanking.
 */
#include "QuorvelApp/Messages/SQLiteMessagesAdapter.h"

#include "QuorvelApp/Messages/ReadOnlyDatabase.h"
#include "QuorvelCore/Messages/AppleMessageDate.h"
#include "QuorvelCore/Messages/AttributedBodyText.h"
#include "QuorvelCore/Messages/MessageTextMatcher.h"
#include "QuorvelCore/Messages/MessagesAccessError.h"
#include "QuorvelCore/Messages/MessagesRanking.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <unistd.h>

namespace quorvel {
namespace {

using ParticipantsByChat = std::unordered_map<std::string, std::vector<std::string>>;

// The line breaks also keep the SQL apart, so that the last word of one line does not run into the
// first of the next.
std::string joined(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        if (!text.empty()) {
            text.push_back('\n');
        }
        text += line;
    }
    return text;
}

/// The search filter: text, attributed body, query. Runs inside SQLite, so it reports failures as SQL errors.
void messageMatchesFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
    // An exception must not travel through SQLite's C code. Reported as an SQL error, it makes the
    // step fail, and the database's each method then throws it as queryFailed.
    try {
        // The query is the same for every row, so its matcher is kept with argument 2 and reused.
        // SQLite may drop it at any time, and null then means building it again.
        auto* cached = static_cast<MessageTextMatcher*>(sqlite3_get_auxdata(context, 2));
        std::unique_ptr<MessageTextMatcher> made;
        if (cached == nullptr) {
            const auto* query = reinterpret_cast<const char*>(sqlite3_value_text(arguments[2]));
            made = std::make_unique<MessageTextMatcher>(query != nullptr ? query : "");
            cached = made.get();
        }
        bool matches = false;
        // Text that is present decides alone, even when empty; the attributed body is decoded only
        // for a NULL text. message() fills a record's text by the same rule.
        if (sqlite3_value_type(arguments[0]) != SQLITE_NULL) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
            matches = text != nullptr && cached->matches(std::string_view(text));
        } else if (sqlite3_value_bytes(arguments[1]) >= 1) {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(arguments[1]));
            const auto size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[1]));
            if (bytes != nullptr) {
                const std::optional<std::string> decoded = AttributedBodyText::decode({bytes, size});
                matches = decoded && cached->matches(*decoded);
            }
        }
        sqlite3_result_int(context, matches ? 1 : 0);
        if (made) {
            // SQLite takes ownership here and may delete the matcher before this call even
            // returns, so it comes after the last use of the matcher.
            sqlite3_set_auxdata(context, 2, made.release(),
                                [](void* matcher) { delete static_cast<MessageTextMatcher*>(matcher); });
        }
    } catch (const std::exception& error) {
        sqlite3_result_error(context, error.what(), -1);
    }
}

// Loads the handles of all chats in one query instead of one query per conversation. A chat
// without handles has no entry in the map.
ParticipantsByChat participantsByChat(ReadOnlyDatabase& database) {
    ParticipantsByChat participants;
    database.each(SQLiteMessagesAdapter::participantsStatement, {}, [&](const ReadOnlyDatabase::Row& row) {
        std::optional<std::string> chat = row.text(0);
        std::optional<std::string> handle = row.text(1);
        if (chat && handle) {
            participants[*chat].push_back(std::move(*handle));
        }
    });
    // The statement sets no order, so sorting keeps the participants, and the names made from
    // them, in a settled order.
    for (auto& [chat, handles] : participants) {
        std::sort(handles.begin(), handles.end(),
                  [](const std::string& a, const std::string& b) { return unicode::compareText(a, b) < 0; });
    }
    return participants;
}

// Builds a conversation from the six columns that the list statement and the single-conversation
// statement share. The name is the display name if it has one, else the joined handles if there
// are at least two, else the chat identifier: "ann" and "bob" without a display name give "ann,
// bob".
MessagesConversation conversation(const ReadOnlyDatabase::Row& row, const ParticipantsByChat& participants) {
    MessagesConversation result;
    result.id = row.text(0).value_or("");
    const std::string chatIdentifier = row.text(1).value_or(result.id);
    const std::optional<std::string> displayName = row.text(2);
    auto members = participants.find(result.id);
    // This is a copy, because the map serves the other rows too and the handles are moved from
    // further down.
    std::vector<std::string> handles =
        members != participants.end() ? members->second : std::vector<std::string>{};
    if (displayName && !displayName->empty()) {
        result.name = *displayName;
    } else if (handles.size() >= 2) {
        for (std::size_t k = 0; k < handles.size(); ++k) {
            result.name += (k > 0 ? ", " : "") + handles[k];
        }
    } else {
        result.name = chatIdentifier;
    }
    // The list of participants is never empty: without handles the chat identifier stands in, or
    // the guid where that is NULL.
    result.participants = handles.empty() ? std::vector<std::string>{chatIdentifier} : std::move(handles);
    result.service = row.text(3);
    result.messageCount = row.integer(4);
    // MAX(m.date) is NULL for a chat without messages. Read as an integer it would be 0 and pass
    // for a real date, so the field is left unset.
    if (!row.isNull(5)) {
        result.lastMessageAt = AppleMessageDate::date(row.integer(5));
    }
    return result;
}

/// A message from the columns guid, text, attributedBody, date, is_from_me, handle id, chat guid,
/// chat_identifier, display_name.
MessageRecord message(const ReadOnlyDatabase::Row& row) {
    MessageRecord result;
    result.id = row.text(0).value_or("");
    result.conversationID = row.text(6).value_or("");
    const std::optional<std::string> chatIdentifier = row.text(7);
    const std::optional<std::string> displayName = row.text(8);
    // These rows carry no participants, so a group without a display name is named by its chat
    // identifier here, while conversation() would list its handles.
    result.conversationName =
        displayName && !displayName->empty() ? *displayName : chatIdentifier.value_or(std::string());
    result.fromMe = row.integer(4) == 1;
    // This is tested before the handle, so a handle on an outgoing message is not taken for its
    // sender.
    if (result.fromMe) {
        result.sender = "me";
    } else if (std::optional<std::string> handle = row.text(5)) {
        result.sender = std::move(*handle);
    } else {
        result.sender = chatIdentifier.value_or("unknown");
    }
    result.text = row.text(1);
    if (!result.text) {
        const std::span<const std::uint8_t> body = row.blob(2);
        if (!body.empty()) {
            // Decoding may yield nothing, and the record then stays without text.
            result.text = AttributedBodyText::decode(body);
        }
    }
    result.sentAt = AppleMessageDate::date(row.integer(3));
    return result;
}

} // namespace

const std::string SQLiteMessagesAdapter::participantsStatement = joined({
    "SELECT c.guid, h.id",
    "FROM chat c",
    "JOIN chat_handle_join hj ON hj.chat_id = c.ROWID",
    "JOIN handle h ON h.ROWID = hj.handle_id",
});

// The inner joins leave out chats without messages. Ordering comes before the LIMIT, so the chats
// kept are those with the newest messages.
const std::string SQLiteMessagesAdapter::conversationListStatement = joined({
    "SELECT c.guid, c.chat_identifier, c.display_name, c.service_name,",
    "       COUNT(m.ROWID), MAX(m.date)",
    "FROM chat c",
    "JOIN chat_message_join j ON j.chat_id = c.ROWID",
    "JOIN message m ON m.ROWID = j.message_id",
    "GROUP BY c.ROWID",
    "ORDER BY MAX(m.date) DESC",
    "LIMIT ?1",
});

// Counts past the list's LIMIT. EXISTS counts a chat once, however many messages it has.
const std::string SQLiteMessagesAdapter::conversationCountStatement = joined({
    "SELECT COUNT(*) FROM chat c",
    "WHERE EXISTS (SELECT 1 FROM chat_message_join j WHERE j.chat_id = c.ROWID)",
});

// The LEFT JOINs keep a chat that has no messages: COUNT(m.ROWID) skips NULL and gives 0, and MAX
// gives NULL. No row at all therefore means that the guid is unknown, which messages() relies on.
const std::string SQLiteMessagesAdapter::oneConversationStatement = joined({
    "SELECT c.guid, c.chat_identifier, c.display_name, c.service_name,",
    "       COUNT(m.ROWID), MAX(m.date)",
    "FROM chat c",
    "LEFT JOIN chat_message_join j ON j.chat_id = c.ROWID",
    "LEFT JOIN message m ON m.ROWID = j.message_id",
    "WHERE c.guid = ?1",
    "GROUP BY c.ROWID",
});

// The LEFT JOIN on handle keeps messages that have no matching handle row; an inner join would
// drop them silently.
const std::string SQLiteMessagesAdapter::conversationMessagesStatement = joined({
    "SELECT m.guid, m.text, m.attributedBody, m.date, m.is_from_me, h.id,",
    "       c.guid, c.chat_identifier, c.display_name",
    "FROM message m",
    "JOIN chat_message_join j ON j.message_id = m.ROWID",
    "JOIN chat c ON c.ROWID = j.chat_id",
    "LEFT JOIN handle h ON h.ROWID = m.handle_id",
    "WHERE c.guid = ?1",
    "ORDER BY m.date DESC",
    "LIMIT ?2",
});

// SQLite's LIKE folds the case of ASCII letters only; the match function applies the messages text match (and
// reads the attributed body of rows without text) inside the scan, so only matching rows come back. CROSS
// JOIN keeps the message table as the outer loop: one pass through it in storage order, then a lookup per
// match, instead of a lookup per message in chat order.
const std::string SQLiteMessagesAdapter::searchStatement = joined({
    "SELECT m.guid, m.text, m.attributedBody, m.date, m.is_from_me, h.id,",
    "       c.guid, c.chat_identifier, c.display_name",
    "FROM message m",
    "CROSS JOIN chat_message_join j ON j.message_id = m.ROWID",
    "JOIN chat c ON c.ROWID = j.chat_id",
    "LEFT JOIN handle h ON h.ROWID = m.handle_id",
    "WHERE quorvel_message_matches(m.text, m.attributedBody, ?1)",
    "ORDER BY m.date DESC",
});

SQLiteMessagesAdapter::SQLiteMessagesAdapter(std::shared_ptr<MessagesDatabaseBookmark> bookmark,
                                             ReadAccess canRead)
    : bookmark_(std::move(bookmark))
    , canRead_(canRead ? std::move(canRead) : ReadAccess([](const std::string& path) {
        return ::access(path.c_str(), R_OK) == 0;
    })) {}

template <typename Body> auto SQLiteMessagesAdapter::withDatabase(Body&& body) {
    return bookmark_->withDatabase([&](const std::string& path) {
        // Testing first gives an unreadable file its own error, with the instruction for handing
        // it over again, instead of a general query failure from SQLite.
        if (!canRead_(path)) {
            throw MessagesAccessError::databaseUnreadable(path, bookmark_->handOver());
        }
        // The connection closes when the body returns, so the body must return finished values and
        // nothing that points into a row.
        ReadOnlyDatabase database(path);
        return body(database);
    });
}

MessagesConversationsResult SQLiteMessagesAdapter::conversations(std::int64_t limit) {
    return withDatabase([&](ReadOnlyDatabase& database) {
        const ParticipantsByChat participants = participantsByChat(database);
        MessagesConversationsResult result;
        database.each(conversationListStatement, {SQLiteBinding::integer(limit)},
                      [&](const ReadOnlyDatabase::Row& row) {
                          result.conversations.push_back(conversation(row, participants));
                      });
        // The list stops at the limit, so the total needs a statement of its own.
        database.each(conversationCountStatement, {},
                      [&](const ReadOnlyDatabase::Row& row) { result.total = row.integer(0); });
        // A stable sort leaves conversations that rank equal in the order SQLite gave them.
        std::stable_sort(result.conversations.begin(), result.conversations.end(),
                         MessagesRanking::mostRecentFirst);
        return result;
    });
}

MessagesSearchResult SQLiteMessagesAdapter::search(const std::string& query, std::int64_t limit) {
    return withDatabase([&](ReadOnlyDatabase& database) {
        // The function belongs to the connection, and each call opens a new one, so it is
        // registered every time; without it the search statement would not prepare.
        // SQLITE_DIRECTONLY keeps views and triggers in the database file from calling it.
        if (sqlite3_create_function_v2(database.handle(), matchFunctionName, 3,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                       messageMatchesFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw MessagesAccessError::queryFailed(sqlite3_errmsg(database.handle()));
        }
        const MessageTextMatcher matcher(query);
        std::vector<MessageRecord> found;
        // The statement has no LIMIT because the total must cover all matches, so every matching
        // record is held in memory until the cut below. A message joined to two chats gives two
        // rows.
        database.each(searchStatement, {SQLiteBinding::text(query)}, [&](const ReadOnlyDatabase::Row& row) {
            MessageRecord record = message(row);
            // The finished record is tested once more, and the total counts the records that pass
            // here, not the rows SQLite returned.
            if (matcher.matches(record)) {
                found.push_back(std::move(record));
            }
        });
        std::stable_sort(found.begin(), found.end(), MessagesRanking::newestFirst);
        MessagesSearchResult result;
        // The total is taken before the cut and the cut follows the sort, so the newest records
        // stay: 130 matches with a limit of 25 give a total of 130 and 25 messages.
        result.total = static_cast<std::int64_t>(found.size());
        if (static_cast<std::int64_t>(found.size()) > limit) {
            // A negative limit would turn into a huge size when converted, so it is raised to 0
            // first.
            found.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
        }
        result.messages = std::move(found);
        return result;
    });
}

MessagesReadResult SQLiteMessagesAdapter::messages(const std::string& conversationID, std::int64_t limit) {
    return withDatabase([&](ReadOnlyDatabase& database) {
        const ParticipantsByChat participants = participantsByChat(database);
        std::optional<MessagesConversation> found;
        database.each(oneConversationStatement, {SQLiteBinding::text(conversationID)},
                      [&](const ReadOnlyDatabase::Row& row) { found = conversation(row, participants); });
        // A conversation without messages was still found and gives an empty list; only an unknown
        // guid ends here.
        if (!found) {
            throw MessagesAccessError::noSuchConversation(conversationID);
        }
        MessagesReadResult result;
        database.each(conversationMessagesStatement,
                      {SQLiteBinding::text(conversationID), SQLiteBinding::integer(limit)},
                      [&](const ReadOnlyDatabase::Row& row) { result.messages.push_back(message(row)); });
        std::stable_sort(result.messages.begin(), result.messages.end(), MessagesRanking::newestFirst);
        // This count comes from the conversation's own row, so it includes messages beyond the
        // limit.
        result.totalMessages = found->messageCount;
        result.conversation = std::move(*found);
        return result;
    });
}

} // namespace quorvel
