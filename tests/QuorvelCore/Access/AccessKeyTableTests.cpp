#include "QuorvelCore/Access/AccessKeyTable.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

const Instant recordedAt = utcInstant(2026, 3, 14, 9, 0, 0);

std::vector<std::string> idsInTable(const AccessKeyTable& table) {
    std::vector<std::string> made;
    for (const HTTPConnection& row : table.rows()) {
        made.push_back(row.id);
    }
    return made;
}

/// Rows of every kind, one per secret "s0", "s1", ...
AccessKeyTable tableOfEveryKind() {
    AccessKeyTable table;
    const CredentialKind kinds[] = {CredentialKind::accessKey, CredentialKind::oauthToken,
                                    CredentialKind::endpointToken, CredentialKind::unkeyed};
    int n = 0;
    for (CredentialKind kind : kinds) {
        table.record(ConnectionName::other("c" + std::to_string(n)), kind, AccessKey{"s" + std::to_string(n)},
                     recordedAt, "ID" + std::to_string(n));
        ++n;
    }
    return table;
}

TEST(AccessKeyTable, RecordAppendsARowHoldingOnlyTheHash) {
    AccessKeyTable table;
    const AccessKey secret = AccessKey::mint();
    const HTTPConnection row = table.record(ConnectionName::assistant(Assistant::zed),
                                            CredentialKind::endpointToken, secret, recordedAt, "A");
    EXPECT_EQ(row, (HTTPConnection{"A", ConnectionName::assistant(Assistant::zed),
                                   CredentialKind::endpointToken, secret.hash(), recordedAt, std::nullopt}));
    // Appended even when the id and the hash exist already.
    table.record(ConnectionName::other("again"), CredentialKind::oauthToken, secret, recordedAt, "A");
    ASSERT_EQ(table.rows().size(), 2u);
    EXPECT_EQ(table.rows().back().name, ConnectionName::other("again"));
}

TEST(AccessKeyTable, VerifyFindsTheRowOfAnExactSecretWhateverItsKind) {
    const AccessKeyTable table = tableOfEveryKind();
    for (int n = 0; n < 4; ++n) {
        const auto found = table.verify("s" + std::to_string(n));
        ASSERT_TRUE(found) << n;
        EXPECT_EQ(found->id, "ID" + std::to_string(n));
    }
    EXPECT_EQ(table.verify("s9"), std::nullopt);
    EXPECT_EQ(table.verify("s1 "), std::nullopt);
    EXPECT_EQ(table.verify("S1"), std::nullopt);
    EXPECT_EQ(table.verify(""), std::nullopt);
    EXPECT_EQ(AccessKeyTable().verify("s0"), std::nullopt);
}

TEST(AccessKeyTable, VerifyReturnsTheLastOfRowsSharingASecret) {
    AccessKeyTable table;
    table.record(ConnectionName::other("first"), CredentialKind::oauthToken, AccessKey{"same"}, recordedAt,
                 "1");
    table.record(ConnectionName::other("other"), CredentialKind::oauthToken, AccessKey{"else"}, recordedAt,
                 "2");
    table.record(ConnectionName::other("later"), CredentialKind::oauthToken, AccessKey{"same"}, recordedAt,
                 "3");
    EXPECT_EQ(table.verify("same")->id, "3");
}

TEST(AccessKeyTable, RowsSharingAnIdTouchAndFindTheFirstAndRevokeAll) {
    AccessKeyTable table;
    table.record(ConnectionName::other("a"), CredentialKind::oauthToken, AccessKey{"1"}, recordedAt, "dup");
    table.record(ConnectionName::other("b"), CredentialKind::oauthToken, AccessKey{"2"}, recordedAt, "keep");
    table.record(ConnectionName::other("c"), CredentialKind::oauthToken, AccessKey{"3"}, recordedAt, "dup");
    table.record(ConnectionName::other("d"), CredentialKind::oauthToken, AccessKey{"4"}, recordedAt, "last");

    const Instant later = recordedAt + std::chrono::seconds(5);
    table.touch("dup", later);
    EXPECT_EQ(table.rows()[0].lastUsedAt, later);
    EXPECT_EQ(table.rows()[2].lastUsedAt, std::nullopt);
    EXPECT_EQ(table.connection("dup")->name, ConnectionName::other("a"));

    const std::vector<HTTPConnection> removed = table.revoke("dup");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].name, ConnectionName::other("a"));
    EXPECT_EQ(removed[1].name, ConnectionName::other("c"));
    EXPECT_EQ(idsInTable(table), (std::vector<std::string>{"keep", "last"}));
    EXPECT_EQ(table.connection("dup"), std::nullopt);
}

TEST(AccessKeyTable, UnknownIdsChangeNothing) {
    AccessKeyTable table = tableOfEveryKind();
    const AccessKeyTable before = table;
    table.touch("nobody", recordedAt);
    EXPECT_EQ(table, before);
    EXPECT_TRUE(table.revoke("nobody").empty());
    EXPECT_EQ(table, before);
    // Ids compare exactly.
    EXPECT_TRUE(table.revoke("id1").empty());
    EXPECT_EQ(table, before);
}

} // namespace
} // namespace quorvel
