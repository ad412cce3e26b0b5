// The table of live sessions by id.
#include "QuorvelCore/Sessions/SessionTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

const Instant sessionOpenedAt = utcInstant(2026, 3, 14, 9, 0, 0);

// Reads the ids in the table's own order, so the comparisons below check position as well as
// presence.
std::vector<std::int64_t> sessionIdsIn(const SessionTable& table) {
    std::vector<std::int64_t> made;
    for (const Session& s : table.sessions()) {
        made.push_back(s.id);
    }
    return made;
}

TEST(SessionTable, OpenedAppendsAFreshSessionOncePerId) {
    SessionTable table;
    table.opened(1, sessionOpenedAt, Session::Via::socket());
    table.opened(2, sessionOpenedAt + std::chrono::seconds(5),
                 Session::Via::http("K", ConnectionName::other("Bot")));
    // Id 1 is already open, so this call must neither add a row nor replace the time and way in
    // recorded by the first one.
    table.opened(1, sessionOpenedAt + std::chrono::seconds(9),
                 Session::Via::http("L", ConnectionName::other("Again")));

    ASSERT_EQ(sessionIdsIn(table), (std::vector<std::int64_t>{1, 2}));
    const Session first = table.sessions()[0];
    EXPECT_EQ(first.startedAt, sessionOpenedAt);
    EXPECT_EQ(first.via, Session::Via::socket());
    EXPECT_EQ(first.client, std::nullopt);
    EXPECT_EQ(first.answersDelivered, 0);
    EXPECT_EQ(table.sessions()[1].via.connection(), "K");
}

TEST(SessionTable, InitializedKeepsTheFirstClient) {
    SessionTable table;
    table.opened(1, sessionOpenedAt, Session::Via::socket());
    table.initialized(1, {"claude-code", "1.0"});
    table.initialized(1, {"cursor-vscode", "2.0"});
    // Id 9 was never opened, and initialising it must not create a session: the size stays 1.
    table.initialized(9, {"ghost", "0"});
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find(1)->client, (ClientIdentity{"claude-code", "1.0"}));
}

TEST(SessionTable, AnsweredCountsAndUnknownIdsChangeNothing) {
    SessionTable table;
    table.opened(1, sessionOpenedAt, Session::Via::socket());
    table.opened(2, sessionOpenedAt, Session::Via::socket());
    table.answered(2);
    table.answered(2);
    // A full copy, so that the comparison after the calls for id 7 covers every session rather
    // than a few chosen fields.
    const SessionTable before = table;
    table.answered(7);
    table.closed(7);
    EXPECT_EQ(table, before);
    EXPECT_EQ(table.find(1)->answersDelivered, 0);
    EXPECT_EQ(table.find(2)->answersDelivered, 2);
    EXPECT_EQ(table.find(7), nullptr);
}

TEST(SessionTable, ClosingTheMiddleSessionKeepsTheOthersInOrder) {
    SessionTable table;
    for (std::int64_t id : {1, 2, 3}) {
        table.opened(id, sessionOpenedAt, Session::Via::socket());
    }
    table.closed(2);
    EXPECT_EQ(sessionIdsIn(table), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(table.find(2), nullptr);
    // Closing session 2 moved session 3 forward by one place. The next one must still be appended
    // behind it and not fill the gap by number.
    table.opened(4, sessionOpenedAt, Session::Via::socket());
    EXPECT_EQ(sessionIdsIn(table), (std::vector<std::int64_t>{1, 3, 4}));
}

TEST(SessionTable, ManySessionsAreFoundAndClosedByIdInAnyOrder) {
    SessionTable table;
    for (std::int64_t id = 1; id <= 1000; ++id) {
        table.opened(id, sessionOpenedAt, Session::Via::socket());
    }
    // Answers 1000, 997 and so on down to 1, so 334 sessions are reached from the back of the
    // table.
    for (std::int64_t id = 1000; id >= 1; id -= 3) {
        table.answered(id);
    }
    // Closes the even ids from the front, so each removal shifts the sessions behind it while
    // later ones still have to be found by id.
    for (std::int64_t id = 2; id <= 1000; id += 2) {
        table.closed(id);
    }
    ASSERT_EQ(table.size(), 500u);
    std::int64_t previous = 0;
    for (const Session& s : table.sessions()) {
        EXPECT_EQ(s.id % 2, 1);
        // Strictly rising ids show that opening order survived 500 removals and that no session
        // appears twice.
        EXPECT_GT(s.id, previous);
        previous = s.id;
        // For example 997 is 3 below 1000 and was answered once, while 999 is 1 below and was not.
        EXPECT_EQ(s.answersDelivered, (1000 - s.id) % 3 == 0 ? 1 : 0) << s.id;
        // Guards against a lookup that still uses positions from before the removals and so
        // returns a neighbour.
        EXPECT_EQ(table.find(s.id)->id, s.id);
    }
}

TEST(SessionSnapshot, EmptyListIsAnEmptyArray) {
    EXPECT_EQ(SessionTable::encodeSnapshot({}), "[]");
}

TEST(SessionSnapshot, FreshSocketSessionHasNullsForAbsentValues) {
    SessionTable table;
    table.opened(1, sessionOpenedAt, Session::Via::socket());
    // Absent values are written as null instead of being left out, so a row has the same keys in
    // every state. The start time is not part of the snapshot.
    EXPECT_EQ(
        SessionTable::encodeSnapshot(table.sessions()),
        R"([{"answersDelivered":0,"assistant":null,"clientName":null,"clientVersion":null,)"
        R"("connectionName":null,"id":1,"initialized":false,"label":"Unknown assistant","via":"socket"}])");
}

TEST(SessionSnapshot, HttpSessionsCarryTheirConnectionNameAndSlashesStayUnescaped) {
    SessionTable table;
    table.opened(7, sessionOpenedAt, Session::Via::http("conn/1", ConnectionName::other(" \n ")));
    table.initialized(7, {"some-client/x", "1.0"});
    table.answered(7);
    table.answered(7);
    table.opened(8, sessionOpenedAt,
                 Session::Via::http("B0B", ConnectionName::assistant(Assistant::claudeCode)));
    // A connection name of nothing but white space comes out as "Other assistant", and it also
    // supplies the label for the unrecognised client. Session 8 has no client yet, so its label
    // and assistant come from the connection. The connection ids themselves are not written.
    EXPECT_EQ(
        SessionTable::encodeSnapshot(table.sessions()),
        R"([{"answersDelivered":2,"assistant":null,"clientName":"some-client/x","clientVersion":"1.0",)"
        R"("connectionName":"Other assistant","id":7,"initialized":true,"label":"Other assistant","via":"http"},)"
        R"({"answersDelivered":0,"assistant":"claude-code","clientName":null,"clientVersion":null,)"
        R"("connectionName":"Claude Code","id":8,"initialized":false,"label":"Claude Code","via":"http"}])");
}

TEST(SessionSnapshot, TextsAreEscapedAsJsonAndKeptAsUtf8) {
    SessionTable table;
    table.opened(3, sessionOpenedAt, Session::Via::socket());
    table.initialized(3, {"Zo\u00EB \"\u03B2\"\\\t", "2/3"});
    EXPECT_EQ(SessionTable::encodeSnapshot(table.sessions()),
              "[{\"answersDelivered\":0,\"assistant\":null,\"clientName\":\"Zo\u00EB \\\"\u03B2\\\"\\\\\\t\","
              "\"clientVersion\":\"2/3\",\"connectionName\":null,\"id\":3,\"initialized\":true,"
              "\"label\":\"Unknown assistant (Zo\u00EB \\\"\u03B2\\\"\\\\)\",\"via\":\"socket\"}]");
}

TEST(SessionSnapshot, RowOfARecognisedSocketClient) {
    // The way in is left at its default, which the row reports as socket with no connection name.
    Session session;
    session.id = 4;
    // Recognition ignores case: the label and assistant take the known spelling, while the client
    // name stays as it was sent.
    session.client = ClientIdentity{"CLAUDE-CODE", "2.1.0"};
    session.answersDelivered = 5;
    const SessionTable::SnapshotRow row = SessionTable::SnapshotRow::of(session);
    // Designated initialisers must follow the order in which the fields are declared, so
    // reordering the row's fields stops this from compiling.
    EXPECT_EQ(row, (SessionTable::SnapshotRow{.id = 4,
                                              .label = "Claude Code",
                                              .initialized = true,
                                              .clientName = "CLAUDE-CODE",
                                              .clientVersion = "2.1.0",
                                              .assistant = "claude-code",
                                              .answersDelivered = 5,
                                              .via = "socket",
                                              .connectionName = std::nullopt}));
}

} // namespace
} // namespace quorvel
