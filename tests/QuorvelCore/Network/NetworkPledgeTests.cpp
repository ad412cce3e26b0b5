#include "QuorvelCore/Network/NetworkPledge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

constexpr const char* kPledgeIngestion = "https://eu.counter.example";

/// The table of a build whose analytics address is `kPledgeIngestion`.
const std::vector<NetworkDestination>& pledgeTable() {
    static const std::vector<NetworkDestination> rows = NetworkPledge::table(kPledgeIngestion);
    return rows;
}

std::vector<NetworkDestination> pledgeRows(NetworkPurpose purpose) {
    std::vector<NetworkDestination> rows;
    for (const NetworkDestination& row : pledgeTable()) {
        if (row.purpose == purpose) {
            rows.push_back(row);
        }
    }
    return rows;
}

/// The refusal's reason, or nothing when the address passes.
std::optional<std::string> pledgeRefusal(const std::string& url, NetworkPurpose purpose) {
    try {
        NetworkPledge::validate(url, pledgeRows(purpose), pledgeTable());
        return std::nullopt;
    } catch (const PledgeViolation& violation) {
        EXPECT_EQ(violation.url(), url);
        return violation.reason();
    }
}

TEST(NetworkPledgeTests, TableHoldsItsRowsInOrderWithTheBuildsIngestionHost) {
    const auto& rows = pledgeTable();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].purpose, NetworkPurpose::update);
    EXPECT_EQ(rows[0].host, "quorvel.orvantide.com");
    EXPECT_EQ(rows[0].pathPrefix, "/appcast.xml");
    EXPECT_EQ(rows[1].purpose, NetworkPurpose::telemetry);
    EXPECT_EQ(rows[1].host, "eu.counter.example");
    EXPECT_EQ(rows[1].pathPrefix, "/");
    EXPECT_NE(rows[1].sends.find("project token"), std::string::npos);
    EXPECT_EQ(rows[2].purpose, NetworkPurpose::telemetry);
    EXPECT_EQ(rows[2].host, "") << "the assets row is never contacted";
    EXPECT_EQ(rows[2].pathPrefix, "/array/");
    EXPECT_EQ(rows[3].purpose, NetworkPurpose::weather);
    EXPECT_EQ(rows[3].host, "weatherkit.apple.com");
    EXPECT_TRUE(rows[0].sends.starts_with("nothing but the request itself: "));

    EXPECT_EQ(NetworkPledge::table("HTTPS://Counter.Example:8443")[1].host, "counter.example");
    EXPECT_EQ(NetworkPledge::table("")[1].host, "");
}

TEST(NetworkPledgeTests, UpdateFeedAddresses) {
    struct Row {
        const char* url;
        std::optional<std::string> refusal;
    };
    const std::vector<Row> rows{
        {"https://quorvel.orvantide.com/appcast.xml", std::nullopt},
        {"HTTPS://Quorvel.Orvantide.COM/appcast.xml", std::nullopt},
        {"https://quorvel.orvantide.com/appcast.xml.sig", std::nullopt},
        {"https://quorvel.orvantide.com:8443/appcast.xml?x=1#top", std::nullopt},
        {"https://quorvel.orvantide.com/appcast.xml-beta/feed", std::nullopt}, // the prefix rule
        {"https://quorvel.orvantide.com/%61ppcast.xml", std::nullopt},         // decoded before the test
        {"https://quorvel.orvantide.com/beta/appcast.xml",
         "quorvel.orvantide.com is allowed only under /appcast.xml"},
        {"https://quorvel.orvantide.com/Appcast.xml",
         "quorvel.orvantide.com is allowed only under /appcast.xml"},
        {"https://quorvel.orvantide.com", "quorvel.orvantide.com is allowed only under /appcast.xml"},
        {"http://quorvel.orvantide.com/appcast.xml", "only https addresses are allowed, not http"},
        {"FTP://quorvel.orvantide.com/appcast.xml", "only https addresses are allowed, not ftp"},
        {"https://ada@quorvel.orvantide.com/appcast.xml", "it carries credentials in the address"},
        {"https://:secret@quorvel.orvantide.com/appcast.xml", "it carries credentials in the address"},
        {"https://ada:secret@elsewhere.example/appcast.xml", "it carries credentials in the address"},
        {"https://weatherkit.apple.com/appcast.xml", "weatherkit.apple.com is not one of the allowed hosts"},
        {"https://eu.counter.example/appcast.xml", "eu.counter.example is not one of the allowed hosts"},
        {"https://quorvel.orvantide.com.evil.example/appcast.xml",
         "quorvel.orvantide.com.evil.example is not one of the allowed hosts"},
        {"https://quorvel.orvantide.com/appcast.xml/../admin", "its path holds a \".\" or \"..\" segment"},
        {"https://quorvel.orvantide.com/appcast.xml/./x", "its path holds a \".\" or \"..\" segment"},
        {"https://quorvel.orvantide.com/appcast.xml/%2e%2E/admin",
         "its path holds a \".\" or \"..\" segment"},
        {"https://quorvel.orvantide.com/appcast.xml/..", "its path holds a \".\" or \"..\" segment"},
        {"https://quorvel.orvantide.com/appcast.xml%2F..%2Fadmin", "its path holds an encoded \"/\""},
        {"https://quorvel.orvantide.com/appcast.xml%2fx", "its path holds an encoded \"/\""},
        {"https://quorvel.orvantide.com/appcast.xml..", std::nullopt}, // ".." inside a segment is a name
        {"not an address", "it is not a usable address"},
        {"", "it is not a usable address"},
        {"https:///appcast.xml", "it is not a usable address"},
        {"https:quorvel.orvantide.com/appcast.xml", "it is not a usable address"},
        {"https://quorvel.orvantide.com/app cast.xml", "it is not a usable address"},
        {"https://quorvel.orvantide.com/appcast.xml%zz", "it is not a usable address"},
        {"https://quorvel.orvantide.com:99999/appcast.xml", "it is not a usable address"},
        {"https://quorvel.orvantide.com:/appcast.xml", "it is not a usable address"},
        {"https://quorvel.orvantide.com\\@evil.example/appcast.xml", "it is not a usable address"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pledgeRefusal(row.url, NetworkPurpose::update), row.refusal) << row.url;
    }
}

TEST(NetworkPledgeTests, TelemetryRowsAllowTheIngestionHostOnly) {
    EXPECT_EQ(pledgeRefusal("https://eu.counter.example/capture/", NetworkPurpose::telemetry), std::nullopt);
    EXPECT_EQ(pledgeRefusal("https://quorvel.orvantide.com/appcast.xml", NetworkPurpose::telemetry),
              "quorvel.orvantide.com is not one of the allowed hosts");
    // The assets row names no host, so nothing matches it, not even an empty one.
    EXPECT_EQ(pledgeRefusal("https://eu.counter.example", NetworkPurpose::telemetry),
              "eu.counter.example is allowed only under /");
}

TEST(NetworkPledgeTests, ViolationNamesTheDistinctHostsWithTheirNumberWord) {
    try {
        NetworkPledge::validate("http://x.example/", pledgeRows(NetworkPurpose::update), pledgeTable());
        FAIL() << "refused expected";
    } catch (const PledgeViolation& violation) {
        EXPECT_STREQ(
            violation.what(),
            "Quorvel refused to send a request to http://x.example/: only https addresses are allowed, "
            "not http. The privacy pledge allows three addresses and no others \u2014 "
            "quorvel.orvantide.com, eu.counter.example, weatherkit.apple.com. This is a bug in Quorvel, "
            "not something you can configure; please report it.");
    }

    auto four = pledgeTable();
    four[2].host = "assets.counter.example";
    auto twoDistinct = four;
    twoDistinct[1].host = twoDistinct[2].host = "weatherkit.apple.com";
    struct Row {
        std::vector<NetworkDestination> table;
        std::string hosts;
    };
    const std::vector<Row> rows{
        {four, "four addresses and no others \u2014 quorvel.orvantide.com, eu.counter.example, "
               "assets.counter.example, weatherkit.apple.com."},
        {twoDistinct, "two addresses and no others \u2014 quorvel.orvantide.com, weatherkit.apple.com."},
        {NetworkPledge::table(""),
         "two addresses and no others \u2014 quorvel.orvantide.com, weatherkit.apple.com."},
        {{four[0]}, "one address and no others \u2014 quorvel.orvantide.com."},
    };
    for (const Row& row : rows) {
        try {
            NetworkPledge::validate("nowhere", {row.table[0]}, row.table);
            ADD_FAILURE() << "refused expected";
        } catch (const PledgeViolation& violation) {
            EXPECT_NE(std::string(violation.what()).find("The privacy pledge allows " + row.hosts),
                      std::string::npos)
                << violation.what();
        }
    }
}

TEST(NetworkPledgeTests, BuildTableChecksTheFeedAgainstTheUpdateRowOnly) {
    EXPECT_NO_THROW(NetworkPledge::checkUpdateFeed("https://quorvel.orvantide.com/appcast.xml"));
    EXPECT_THROW(NetworkPledge::checkUpdateFeed("https://weatherkit.apple.com/appcast.xml"), PledgeViolation);
    ASSERT_EQ(NetworkPledge::destinations(NetworkPurpose::update).size(), 1u);
    EXPECT_EQ(NetworkPledge::destinations(NetworkPurpose::telemetry).size(), 2u);
    EXPECT_THROW(NetworkPledge::checkTelemetry("https://weatherkit.apple.com/"), PledgeViolation);
}

} // namespace
} // namespace quorvel
