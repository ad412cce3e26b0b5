// The HTTP records the library hands the listener: headers, requests and answers.
#include "HttpTestSupport.h"
#include "MCP/Http/HttpBodyStream.h"
#include "MCP/Http/HttpHeaders.h"
#include "MCP/Http/HttpRequest.h"
#include "MCP/Http/HttpResponse.h"
#include "MCP/Http/StreamableHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

namespace quorvel::mcp {
namespace {

using testing::errorBody;
using testing::readStream;

TEST(MCPHttpHeaders, NamesMatchWithoutRegardToCaseAndRepeatsJoinAsAList) {
    HttpHeaders headers{{"Accept", "application/json"}, {"X-Other", "1"}, {"accept", "text/event-stream"}};
    EXPECT_EQ(headers.get("ACCEPT"), "application/json, text/event-stream");
    EXPECT_EQ(headers.get("x-other"), "1");
    EXPECT_EQ(headers.get("Origin"), std::nullopt);
    EXPECT_TRUE(headers.contains("X-OTHER"));

    headers.set("ACCEPT", "*/*");
    EXPECT_EQ(headers.fields(), (std::vector<HttpHeaders::Field>{{"X-Other", "1"}, {"ACCEPT", "*/*"}}));
    headers.remove("x-other");
    EXPECT_FALSE(headers.contains("X-Other"));
}

TEST(MCPHttpRequest, PathIsTheTargetBeforeItsQuery) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/mcp", "/mcp"}, {"/mcp?x=1", "/mcp"}, {"/mcp?", "/mcp"}, {"/a?b?c", "/a"}, {"", ""}};
    for (const auto& [target, path] : cases) {
        const HttpRequest request{"GET", target, {}, ""};
        EXPECT_EQ(request.path(), path) << target;
    }
}

TEST(MCPHttpResponse, ErrorIsAJsonRpcErrorWithItsHeaders) {
    const auto response = HttpResponse::error(405, ErrorCode::invalidRequest, "Method Not Allowed", "S-1",
                                              {{"Allow", "POST, DELETE"}, {"content-type", "text/plain"}});
    EXPECT_EQ(response.status, 405);
    EXPECT_EQ(Value::parse(response.body), errorBody(-32600, "Invalid Request: Method Not Allowed"));
    EXPECT_EQ(response.headers.fields(), (std::vector<HttpHeaders::Field>{
                                             {"MCP-Session-Id", "S-1"},
                                             {"Allow", "POST, DELETE"},
                                             {"content-type", "text/plain"},
                                         }));
    EXPECT_FALSE(response.isStreamed());

    const auto internal = HttpResponse::error(500, ErrorCode::internalError, "Could not start a session: x");
    EXPECT_EQ(Value::parse(internal.body), errorBody(-32603, "Internal error: Could not start a session: x"));
    EXPECT_EQ(internal.headers.fields(),
              (std::vector<HttpHeaders::Field>{{"Content-Type", "application/json"}}));
}

TEST(MCPHttpSessionId, RandomIdsAreUpperCaseVersionFourUuids) {
    const std::regex uuid("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int round = 0; round < 100; ++round) {
        const auto id = StreamableHttpServer::randomSessionId();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(MCPHttpBodyStream, HandsOverWhatWasWrittenBeforeAndAfterReadingThenEndsOnce) {
    HttpBodyStream stream;
    stream.write("one");
    stream.queue("two");
    const auto read = readStream(stream);
    EXPECT_EQ(read->chunks, (std::vector<std::string>{"one", "two"}));
    stream.write("three");
    stream.finish();
    stream.finish();
    stream.write("late");
    EXPECT_EQ(read->chunks, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(read->ends, 1);
    EXPECT_THROW(stream.read([](std::string) {}, [] {}), std::logic_error);
}

TEST(MCPHttpBodyStream, QueuedChunksWaitForFlushAndCancelDropsTheRest) {
    HttpBodyStream stream;
    const auto read = readStream(stream);
    stream.queue("a");
    stream.queueEnd();
    EXPECT_TRUE(read->chunks.empty());
    stream.flush();
    EXPECT_EQ(read->chunks, std::vector<std::string>{"a"});
    EXPECT_EQ(read->ends, 1);

    HttpBodyStream cancelled;
    const auto gone = readStream(cancelled);
    cancelled.queue("never");
    cancelled.cancel();
    cancelled.write("nor this");
    cancelled.finish();
    EXPECT_TRUE(gone->chunks.empty());
    EXPECT_EQ(gone->ends, 0);
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(MCPHttpBodyStream, AReaderThatThrowsCancelsTheStreamAndTheWriterGoesOn) {
    HttpBodyStream stream;
    int calls = 0;
    stream.read(
        [&](std::string) {
            ++calls;
            throw std::runtime_error("connection gone");
        },
        [] {});
    EXPECT_NO_THROW(stream.write("one"));
    EXPECT_NO_THROW(stream.write("two"));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(stream.isCancelled());
}

TEST(MCPHttpBodyStream, WritersOnManyThreadsReachTheReaderOneAtATimeInTheirOwnOrder) {
    HttpBodyStream stream;
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::string> chunks;
    stream.read(
        [&](std::string chunk) {
            if (inside.fetch_add(1) != 0) {
                overlapped = true;
            }
            chunks.push_back(std::move(chunk));
            inside.fetch_sub(1);
        },
        [] {});
    constexpr int kWriters = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&stream, writer] {
            for (int at = 0; at < kEach; ++at) {
                stream.write(std::to_string(writer) + ":" + std::to_string(at));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(kWriters * kEach));
    std::vector<int> next(kWriters, 0);
    for (const auto& chunk : chunks) {
        const auto colon = chunk.find(':');
        const int writer = std::stoi(chunk.substr(0, colon));
        EXPECT_EQ(std::stoi(chunk.substr(colon + 1)), next[writer]++) << chunk;
    }
}

} // namespace
} // namespace quorvel::mcp
