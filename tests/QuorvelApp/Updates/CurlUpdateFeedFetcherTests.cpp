/*
 * Fetches the update feed over real HTTPS from a loopback server that answers under the web host's
 * name. Each test sets a reply, calls fetch, and compares the response or exception with the
 * requests the server recorded. Any status the server gives, a redirect included, comes back as a
 * response, while time-outs, oversized bodies and certificate failures throw UpdateFetchError. An
 * address off the pledge throws PledgeViolation before a request is made.
 */
#include "QuorvelApp/Updates/CurlUpdateFeedFetcher.h"
#include "QuorvelCore/Network/PledgeViolation.h"
#include "Support/LoopbackHttpsServer.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::LoopbackHttpsServer;

/// A loopback server (answering with the reply set on it) standing in for the product's web host, and a
/// fetcher that reaches it under that name.
class CurlUpdateFeedFetcherTest : public ::testing::Test {
protected:
    LoopbackHttpsServer server;

    std::string feedAddress(const std::string& path = "/appcast.xml") const {
        return "https://quorvel.orvantide.com:" + std::to_string(server.port()) + path;
    }

    CurlUpdateFeedFetcher fetcher(std::chrono::milliseconds timeout = 5s) const {
        CurlUpdateFeedFetcher::Options options;
        options.caBundle = server.caBundle();
        options.timeout = timeout;
        // The entry has curl's form of host, port and address, so the name leads to this machine
        // without a DNS lookup while the certificate is still checked against the name.
        options.resolve = {"quorvel.orvantide.com:" + std::to_string(server.port()) + ":127.0.0.1"};
        return CurlUpdateFeedFetcher(options);
    }
};

TEST_F(CurlUpdateFeedFetcherTest, FetchesTheFeedAndItsSignature) {
    server.setReply({.body = "<appcast format=\"1\"/>"});
    EXPECT_EQ(fetcher().fetch(feedAddress()), (UpdateFeedResponse{200, "<appcast format=\"1\"/>"}));
    EXPECT_EQ(fetcher().fetch(feedAddress("/appcast.xml.sig")).status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/appcast.xml");
    EXPECT_EQ(requests[1].target, "/appcast.xml.sig");
}

TEST_F(CurlUpdateFeedFetcherTest, RedirectIsReturnedNotFollowed) {
    // The target is on the same host, so following it would be recorded as a second request.
    server.setReply({.status = 302, .headers = {{"Location", feedAddress("/appcast.xml?moved=1")}}});
    EXPECT_EQ(fetcher().fetch(feedAddress()).status, 302);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CurlUpdateFeedFetcherTest, FailsPastTheSizeCapAndTheTimeOut) {
    // This is 1,048,577 bytes, one more than 1 MiB and so the smallest body that must be refused.
    server.setReply({.body = std::string(1024 * 1024 + 1, 'x')});
    EXPECT_THROW(fetcher().fetch(feedAddress()), UpdateFetchError);
    server.setReply({.hang = true});
    try {
        // The time-out given here reappears in the error text, so the two have to change together.
        fetcher(300ms).fetch(feedAddress());
        FAIL() << "a time-out expected";
    } catch (const UpdateFetchError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Quorvel could not reach its update feed: no answer came within 300 ms.");
    }
}

TEST_F(CurlUpdateFeedFetcherTest, AddressesOffThePledgeAreNeverRequested) {
    // Each address breaks one rule: the right path on another host, the right host with another
    // path, and plain http.
    for (const std::string& url :
         {"https://127.0.0.1:" + std::to_string(server.port()) + "/appcast.xml", feedAddress("/other.xml"),
          std::string("http://quorvel.orvantide.com/appcast.xml")}) {
        EXPECT_THROW(fetcher().fetch(url), PledgeViolation) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlUpdateFeedFetcherTest, UntrustedCertificateFails) {
    // No CA bundle is set, so the server's certificate has no known issuer. The resolve entry is
    // still needed, or the fetch would leave this machine and fail or succeed for other reasons.
    CurlUpdateFeedFetcher::Options options;
    options.resolve = {"quorvel.orvantide.com:" + std::to_string(server.port()) + ":127.0.0.1"};
    EXPECT_THROW(CurlUpdateFeedFetcher(options).fetch(feedAddress()), UpdateFetchError);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace quorvel
