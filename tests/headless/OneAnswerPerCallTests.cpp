// Through the real bridge to the real application, each call gets exactly one answer: an answer longer
// than any line the application reads, a line that starts with a byte-order mark, and a batch refused whole.

#include "HeadlessTest.h"
#include "TestFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quorvel::headless {
namespace {

class OneAnswerPerCallTest : public HeadlessTest {
protected:
    /// The body of the one note: its answer is just past the longest line the application reads (4 MiB).
    static constexpr std::size_t noteBytes = 4 * 1024 * 1024;

    OneAnswerPerCallTest() {
        std::ofstream(TestFixtures::file(fixtures, "notes", "notes.json"))
            << nlohmann::json::array(
                   {{{"id", "note-large"}, {"name", "Large"}, {"body", std::string(noteBytes, 'x')}}})
                   .dump();
    }

    /// The lines of `output`.
    static std::vector<std::string> lines(const std::string& output) {
        std::vector<std::string> all;
        for (std::size_t start = 0, end = output.find('\n'); end != std::string::npos;
             start = end + 1, end = output.find('\n', start)) {
            all.push_back(output.substr(start, end - start));
        }
        return all;
    }

    /// A ping with the id `id`, on its line.
    static std::string ping(int id) {
        return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "ping"}}.dump() + "\n";
    }
};

TEST_F(OneAnswerPerCallTest, AnAnswerOver4MiBIsTheCallsOnlyAnswerWhenInputEnds) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    auto session = connect();
    testing::BridgeProcess& bridge = session->process();
    const nlohmann::json read =
        session->request("tools/call", {{"name", "notes_read"}, {"arguments", {{"id", "note-large"}}}});
    ASSERT_TRUE(read.contains("result")) << read.dump().substr(0, 300);
    ASSERT_GT(lines(bridge.output()).back().size(), noteBytes);
    bridge.closeInput();

    EXPECT_EQ(bridge.waitForExit(), 0) << bridge.error();
    const std::vector<std::string> answers = lines(bridge.output());
    EXPECT_EQ(answers.size(), 2u) << "the initialize's answer and the note's, nothing more: "
                                  << answers.back().substr(0, 300);
}

TEST_F(OneAnswerPerCallTest, ACallAfterAByteOrderMarkAndABatchRefusedWholeHaveOneAnswerEach) {
    auto application = serve();
    ASSERT_NE(application, nullptr);
    auto session = startBridge();
    testing::BridgeProcess& bridge = session->process();
    // A protocol version with batches; the application refuses one of more than 256 members whole.
    const nlohmann::json initialized =
        session->request("initialize", {{"protocolVersion", "2025-03-26"},
                                        {"capabilities", nlohmann::json::object()},
                                        {"clientInfo", {{"name", "bom"}, {"version", "1"}}}});
    ASSERT_EQ(initialized.value("/result/protocolVersion"_json_pointer, ""), "2025-03-26")
        << initialized.dump();
    std::string batch;
    for (int id = 1000; id < 1257; ++id) {
        batch += (batch.empty() ? "[" : ",") + ping(id);
        batch.pop_back();
    }
    ASSERT_TRUE(bridge.write("\xEF\xBB\xBF" + ping(2) + batch + "]\n"));
    ASSERT_TRUE(
        bridge.waitForOutputMatching([&](const std::string& output) { return lines(output).size() == 3; }));
    bridge.closeInput();

    EXPECT_EQ(bridge.waitForExit(), 0) << bridge.error();
    const std::vector<std::string> answers = lines(bridge.output());
    ASSERT_EQ(answers.size(), 3u) << "each line answered once: " << answers.back();
    EXPECT_EQ(nlohmann::json::parse(answers[1]),
              nlohmann::json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
    const nlohmann::json refusal = nlohmann::json::parse(answers[2]);
    EXPECT_EQ(refusal["id"], nullptr);
    EXPECT_EQ(refusal["error"]["message"], "Invalid Request: a batch of more than 256 messages");
}

} // namespace
} // namespace quorvel::headless
