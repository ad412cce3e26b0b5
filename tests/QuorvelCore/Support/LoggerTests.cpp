#include "QuorvelCore/Support/Logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace quorvel {
namespace {

TEST(Logger, FormatsMessageWithMetadataQuotingWhereNeeded) {
    EXPECT_EQ(Logger::formatLine("listening", {{"path", "/tmp/q/mcp.sock"}}),
              "listening path=/tmp/q/mcp.sock");
    EXPECT_EQ(Logger::formatLine("bridge connected", {}), "bridge connected");
    EXPECT_EQ(Logger::formatLine("failed", {{"error", "No such file \"x\"\n"}, {"session", "3"}}),
              "failed error=\"No such file \\\"x\\\"\\n\" session=3");
    EXPECT_EQ(Logger::formatLine("m", {{"empty", ""}, {"eq", "a=b"}}), "m empty=\"\" eq=\"a=b\"");
}

TEST(Logger, WritesLabelLevelAndLineToItsSink) {
    std::ostringstream stream;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream);
    Logger logger("com.orvantide.quorvel", sink);
    logger.info("listening", {{"path", "/s"}});
    logger.error("socket server failed to start", {{"error", "boom"}});
    const std::string text = stream.str();
    EXPECT_NE(text.find("com.orvantide.quorvel info: listening path=/s\n"), std::string::npos) << text;
    EXPECT_NE(text.find("com.orvantide.quorvel error: socket server failed to start error=boom\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace quorvel
