/*
 * Exercises the reader of the update feed and the version comparison it relies on. Small helpers
 * build feed text, which goes either to the parser directly or to the search for a newer release.
 * Accepted input is checked by the releases it yields, and refused input by the exact sentence
 * carried in the exception. The reader takes a narrow form of XML, so many of the refusals are for
 * documents that a general XML parser would read without complaint.
 */
#include "QuorvelCore/Updates/AppcastFeed.h"
#include "QuorvelCore/Updates/DottedVersion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Inserts the given text unescaped, so tests can also pass broken or foreign markup as the body.
std::string feedWith(const std::string& releases) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           "\n<appcast format=\"1\">\n" +
           releases + "</appcast>\n";
}

// Neither argument is escaped, so a value containing a quote or an ampersand must already be in
// its XML form.
std::string releaseOf(const std::string& version,
                      const std::string& page = "https://quorvel.orvantide.com/download/") {
    return "  <release version=\"" + version + "\" published=\"2026-05-01T00:00:00Z\" page=\"" + page +
           "\"/>\n";
}

/// The feed's refusal, or "" when it is read.
std::string feedRefusal(std::string_view bytes) {
    // Only the feed's own error type becomes text; any other exception escapes and fails the
    // calling test.
    try {
        AppcastFeed::parse(bytes);
        return "";
    } catch (const AppcastError& error) {
        return error.what();
    }
}

TEST(AppcastFeedTests, ReadsTheReleasesOfAFeed) {
    // The second release varies the spelling: single quotes, attributes in another order, a
    // separate end tag and a comment before it.
    const auto releases = AppcastFeed::parse(
        feedWith(releaseOf("0.2.0") + "  <!-- the next one -->\n" +
                 "  <release page='https://Quorvel.Orvantide.com/d?a=1&amp;b=2' version='0.3.0' "
                 "published='2026-06-01T12:00:00+02:00'></release>\n"));
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0],
              (AppcastRelease{"0.2.0", utcInstant(2026, 5, 1), "https://quorvel.orvantide.com/download/"}));
    // The &amp; reference is decoded, and the host keeps the capitals it was written with even
    // though it was matched against the allowed host.
    EXPECT_EQ(releases[1].page, "https://Quorvel.Orvantide.com/d?a=1&b=2");
    // Noon at an offset of +02:00 is 10:00 in UTC, which is how the instant is compared.
    EXPECT_EQ(releases[1].published, utcInstant(2026, 6, 1, 10));

    // A leading UTF-8 byte order mark is skipped, the XML declaration may be absent, and a feed
    // without releases is valid.
    EXPECT_TRUE(AppcastFeed::parse("\xEF\xBB\xBF<appcast format=\"1\"/>").empty());
}

TEST(AppcastFeedTests, NewerReleaseComparesVersionsAsNumbers) {
    struct Row {
        std::string releases;
        std::string current;
        std::optional<std::string> newer;
    };
    // As text, "0.10.0" would sort before "0.9.0"; as numbers, 10 beats 9. The row with three
    // releases puts the highest in the middle, so taking the first or the last would fail. Current
    // version "0.2" equals release 0.2.0, because missing parts count as zero, and nothing is
    // offered.
    const std::vector<Row> rows{
        {releaseOf("0.2.0"), "0.1.0", "0.2.0"},
        {releaseOf("0.2.0"), "0.2.0", std::nullopt},
        {releaseOf("0.2.0"), "0.2", std::nullopt},
        {releaseOf("0.2.0"), "0.3.0", std::nullopt},
        {releaseOf("0.10.0"), "0.9.0", "0.10.0"},
        {releaseOf("0.9.0") + releaseOf("0.10.0") + releaseOf("0.2.0"), "0.1.0", "0.10.0"},
        {releaseOf("1.0.0.1"), "1.0", "1.0.0.1"},
        {"", "0.1.0", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto release = AppcastFeed::newerRelease(feedWith(row.releases), row.current);
        EXPECT_EQ(release ? std::optional(release->version) : std::nullopt, row.newer) << row.current;
    }
}

TEST(AppcastFeedTests, RefusesAnythingElse) {
    const std::string page =
        "The update feed's download page is not an https address on quorvel.orvantide.com.";
    // Complaints about form share this opening, while those about size, document type and download
    // page are whole sentences of their own.
    const std::string form = "The update feed is not in the form Quorvel reads: ";
    struct Row {
        std::string bytes;
        std::string refusal;
    };
    // Some rows hold several faults and so fix which is reported: the release with a repeated
    // version also lacks its date and page, yet the repetition is named. A user name before the
    // right host is refused as well, and the lone byte \xC3 starts a two-byte UTF-8 sequence that
    // never ends.
    const std::vector<Row> rows{
        {std::string(1024 * 1024 + 1, ' '), "The update feed is larger than 1 MiB."},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE appcast [<!ENTITY x \"y\">]>\n<appcast format=\"1\"/>",
         "The update feed declares a document type, which Quorvel does not accept."},
        {feedWith(releaseOf("0.2.0", "http://quorvel.orvantide.com/download/")), page},
        {feedWith(releaseOf("0.2.0", "https://elsewhere.example/download/")), page},
        {feedWith(releaseOf("0.2.0", "https://ada@quorvel.orvantide.com/")), page},
        {feedWith(releaseOf("0.2.0", "not an address")), page},
        {"", form + "expected the appcast element."},
        {"<appcast format=\"1\">", form + "expected the release element."},
        {"<appcast format=\"2\"/>", form + "format 2 is not format 1."},
        {"<appcast/>", form + "the appcast element takes exactly one attribute, format."},
        {"<rss format=\"1\"/>", form + "the element rss is not part of the feed."},
        {feedWith("<item/>"), form + "the element item is not part of the feed."},
        {feedWith("text"), form + "expected the release element."},
        {feedWith(releaseOf("0.2.0")) + "<appcast format=\"1\"/>",
         form + "there is more after the appcast element."},
        {feedWith(releaseOf("0.2.0-beta")), form + "the version 0.2.0-beta is not dotted decimals."},
        {feedWith(releaseOf("0..2")), form + "the version 0..2 is not dotted decimals."},
        {feedWith(R"(<release version="0.2.0" page="https://quorvel.orvantide.com/"/>)"),
         form + "a release has no published."},
        {feedWith(
             R"(<release version="0.2.0" published="yesterday" page="https://quorvel.orvantide.com/"/>)"),
         form + "the release date yesterday is not an ISO 8601 instant."},
        {feedWith(R"(<release version="1" version="2"/>)"), form + "the attribute version appears twice."},
        {feedWith(
             R"(<release version="0.2.0" published="2026-05-01T00:00:00Z" page="https://quorvel.orvantide.com/" size="1"/>)"),
         form + "a release has an unknown attribute size."},
        {feedWith(R"(<release version="&ver;"/>)"), form + "&ver; is not a reference Quorvel reads."},
        {"<appcast format=\"1\"></feed>", form + "an end tag does not match its element."},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><appcast format=\"1\"/>",
         form + "the feed must be UTF-8, not ISO-8859-1."},
        {"<appcast format=\"1\"/>\xC3", form + "it is not UTF-8 text."},
        {"<appcast format=\"1\"/><!-- open", form + "a comment is not closed properly."},
        {"<appcast format=\"1\"/><?pi x?>", form + "there is more after the appcast element."},
    };
    for (const Row& row : rows) {
        // The failure text is cut to 120 bytes because the first row is over a megabyte long.
        EXPECT_EQ(feedRefusal(row.bytes), row.refusal) << row.bytes.substr(0, 120);
    }
    EXPECT_EQ(feedRefusal(std::string(1024 * 1024 - 24, ' ') + "<appcast format=\"1\"/>"), "")
        << "exactly at the cap";
}

TEST(DottedVersionTests, ComparesPartByPartAsNumbers) {
    using std::strong_ordering;
    EXPECT_EQ(DottedVersion::compare("0.10.0", "0.9.9"), strong_ordering::greater);
    EXPECT_EQ(DottedVersion::compare("1.2", "1.2.0"), strong_ordering::equal);
    EXPECT_EQ(DottedVersion::compare("01.2", "1.02"), strong_ordering::equal);
    EXPECT_EQ(DottedVersion::compare("1.2", "1.2.1"), strong_ordering::less);
    // The first parts are too large for a 64-bit integer and differ only in the last digit; they
    // decide the result before .0 and .9 are looked at.
    EXPECT_EQ(DottedVersion::compare("99999999999999999999999.0", "99999999999999999999998.9"),
              strong_ordering::greater);
    for (const char* invalid : {"", "1.", ".1", "1..2", "v1.0", "1.0-rc1", " 1.0"}) {
        // An invalid version gives no ordering at all, which is distinct from comparing as less or
        // equal.
        EXPECT_FALSE(DottedVersion::compare(invalid, "1.0")) << invalid;
        EXPECT_FALSE(DottedVersion::isValid(invalid)) << invalid;
    }
}

} // namespace
} // namespace quorvel
