#include "QuorvelCore/Support/Logger.h"

#include "QuorvelCore/Support/LogLine.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace quorvel {
namespace {

TEST(Logger, FormatsMessageWithMetadataQuotingWhereNeeded) {
    EXPECT_EQ(LogLine::format("listening", {{"path", "/tmp/q/mcp.sock"}}), "listening path=/tmp/q/mcp.sock");
    EXPECT_EQ(LogLine::format("bridge connected", {}), "bridge connected");
    EXPECT_EQ(LogLine::format("failed", {{"error", "No such file \"x\"\n"}, {"session", "3"}}),
              "failed error=\"No such file \\\"x\\\"\\n\" session=3");
    EXPECT_EQ(LogLine::format("m", {{"empty", ""}, {"eq", "a=b"}}), "m empty=\"\" eq=\"a=b\"");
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

// What the logger writes, read back, is what it was given, however the values are quoted and escaped.
TEST(Logger, ALineWrittenIsReadBackWithItsMessageAndFieldsAsGiven) {
    struct Case {
        const char* name;
        Logger::Level level;
        std::string message;
        LogMetadata fields;
    };
    const Case cases[] = {
        {"no fields", Logger::Level::info, "bridge connected", {}},
        {"plain fields",
         Logger::Level::error,
         "socket server failed to start",
         {{"path", "/s"}, {"session", "3"}}},
        {"quotes, backslashes and breaks",
         Logger::Level::error,
         "failed",
         {{"error", "No such file \"x\"\n\\ at\tthe end\r"}, {"advice", "try again"}}},
        {"a value holding what looks like a field", Logger::Level::info, "m", {{"a", "x b=y"}, {"b", "z"}}},
        {"empty and control characters", Logger::Level::info, "m", {{"empty", ""}, {"bell", "\x07\x7f"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream stream;
        Logger logger("com.orvantide.quorvel", std::make_shared<spdlog::sinks::ostream_sink_mt>(stream));
        logger.log(c.level, c.message, c.fields);
        std::string line = stream.str();
        ASSERT_TRUE(line.ends_with('\n')) << line;
        line.pop_back();
        const std::optional<LogLine::Read> read = LogLine::read(line);
        ASSERT_TRUE(read.has_value()) << line;
        EXPECT_EQ(read->label, "com.orvantide.quorvel");
        EXPECT_EQ(read->level, c.level);
        EXPECT_EQ(read->message, c.message);
        EXPECT_EQ(read->fields, c.fields);
    }
    EXPECT_FALSE(LogLine::read("Quorvel: another copy is running").has_value());
    EXPECT_FALSE(LogLine::read("").has_value());
}

} // namespace
} // namespace quorvel
