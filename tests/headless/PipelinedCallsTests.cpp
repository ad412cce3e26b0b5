// A client that pipelines a thousand calls with large answers, and reads them as fast as it can, gets every
// answer: on the socket itself and through the bridge, with its standard input left open or closed after the
// calls.

#include "HeadlessTest.h"
#include "QuorvelApp/Socket/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

namespace quorvel::headless {
namespace {

using sockettests::LineClient;
using sockettests::writeAll;

constexpr int pipelinedCallCount = 1000;
// The calls take ids 100 to 1099, clear of the id 1 that the socket test gives its initialize.
constexpr int pipelinedFirstID = 100;

/// One mailbox of 150 messages with long subjects, so that each `mail_list` of 100 is about 40 kB and a
/// thousand of them are far more than any queue's bound.
class PipelinedCallsTest : public HeadlessTest {
protected:
    // Writes the mailbox before a test body calls `serve()`. With 150 messages and a limit of 100,
    // there are enough to fill each answer; the 300-character subjects alone make about 30 kB of
    // it.
    PipelinedCallsTest() {
        nlohmann::json messages = nlohmann::json::array();
        for (int index = 0; index < 150; ++index) {
            messages.push_back({{"id", "m-" + std::to_string(index) + "@example.org"},
                                {"account", "Work"},
                                {"mailbox", "INBOX"},
                                {"from", "Ada Quill <ada@northwind.example>"},
                                {"to", {"me@home.example"}},
                                {"subject", "Report " + std::to_string(index) + " " + std::string(300, 's')},
                                {"body", "Body."},
                                {"date", "2026-03-10T08:00:00Z"},
                                {"read", false}});
        }
        std::ofstream(fixtures + "/mail/messages.json") << messages.dump();
    }

    // All the calls as one string. `dump()` without an indent puts no line break inside a call, so
    // the newline added after it is the only delimiter.
    static std::string calls() {
        std::string lines;
        for (int id = pipelinedFirstID; id < pipelinedFirstID + pipelinedCallCount; ++id) {
            lines += nlohmann::json{{"jsonrpc", "2.0"},
                                    {"id", id},
                                    {"method", "tools/call"},
                                    {"params", {{"name", "mail_list"}, {"arguments", {{"limit", 100}}}}}}
                         .dump() +
                     "\n";
        }
        return lines;
    }

    /// The ids of the successful `mail_list` answers among `lines`.
    static std::set<int> answeredIDs(const std::string& lines) {
        // A set, so a repeated answer cannot stand in for a missing one: 1000 answers with one id
        // twice give 999.
        std::set<int> ids;
        std::size_t start = 0;
        for (std::size_t end = lines.find('\n'); end != std::string::npos;
             start = end + 1, end = lines.find('\n', start)) {
            // Parsing does not throw here: a malformed line gives a discarded value, which is not
            // an object and so is skipped. Text after the last newline is not looked at.
            const auto message = nlohmann::json::parse(lines.substr(start, end - start), nullptr, false);
            // A result without "isError" counts as failed, because the default is true. The lower
            // bound on the id drops answers to earlier requests.
            if (message.is_object() && message.contains("result") && message["id"].is_number_integer() &&
                message["id"].get<int>() >= pipelinedFirstID && !message["result"].value("isError", true)) {
                ids.insert(message["id"].get<int>());
            }
        }
        return ids;
    }

    static std::size_t lineCount(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(PipelinedCallsTest, OnTheSocketEveryAnswerArrives) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    LineClient client(socketPath);
    ASSERT_TRUE(client.initialize(1, "pipeliner", "1")["result"].is_object());
    // A notification has no id and gets no answer, so the reads below are left for the calls.
    client.sendLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // Writes from a second thread while this one reads. Sending everything first could block both
    // ends once the unread answers fill the buffers.
    std::thread writer([&] { writeAll(client.fd(), calls()); });
    std::string lines;
    for (int index = 0; index < pipelinedCallCount; ++index) {
        const auto line = client.readLine();
        if (!line) {
            break;
        }
        // `answeredIDs` takes only lines that end in a newline, so each one is put back together
        // with its own.
        lines += *line + "\n";
    }
    // The thread uses `client` by reference and must be joined before either goes out of scope; no
    // ASSERT may return between its start and this join.
    writer.join();
    EXPECT_EQ(answeredIDs(lines).size(), static_cast<std::size_t>(pipelinedCallCount))
        << application->error();
}

TEST_F(PipelinedCallsTest, ThroughTheBridgeEveryAnswerArrivesWithItsInputOpenOrClosed) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    for (const bool closeInput : {false, true}) {
        SCOPED_TRACE(closeInput ? "input closed after the calls" : "input left open");
        auto session = connect();
        auto& bridge = session->process();
        // Lines already there from connecting, so that the wait below counts only what the calls
        // add.
        const std::size_t before = lineCount(bridge.output());
        std::thread writer([&] {
            bridge.write(calls());
            if (closeInput) {
                bridge.closeInput();
            }
        });
        // Counts the lines as they come: the output grows to tens of megabytes.
        std::size_t scanned = bridge.output().size();
        std::size_t lines = before;
        const bool all = bridge.waitForOutputMatching(
            [&](const std::string& output) {
                // Only the text past `scanned` is counted on each check; recounting the whole
                // output every time would grow far slower as it lengthens.
                lines += static_cast<std::size_t>(
                    std::count(output.begin() + static_cast<std::ptrdiff_t>(scanned), output.end(), '\n'));
                scanned = output.size();
                return lines >= before + pipelinedCallCount;
            },
            std::chrono::seconds(240));
        writer.join();
        EXPECT_TRUE(all) << lineCount(bridge.output()) - before << " answers; " << bridge.error();
        // The wait above counts lines of any kind; this checks that they hold 1000 different
        // successful answers.
        EXPECT_EQ(answeredIDs(bridge.output()).size(), static_cast<std::size_t>(pipelinedCallCount));
        // The answers must also come without the bridge reporting a reconnection on its error
        // output.
        EXPECT_EQ(bridge.error().find("reconnecting"), std::string::npos) << bridge.error();
        if (closeInput) {
            // Only the pass that closed the input expects the bridge to exit by itself, and with
            // status 0.
            EXPECT_EQ(bridge.waitForExit(), 0) << bridge.error();
        }
    }
}

} // namespace
} // namespace quorvel::headless
