#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace quorvel::testing {

/// Loggers whose lines ("... <label> <level>: <message and metadata>") are kept for the test to read.
class LogCapture {
public:
    LogCapture()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {}
    Logger logger() const { return Logger("com.orvantide.quorvel", sink_); }
    std::string text() const {
        sink_->flush();
        return stream_.str();
    }
    /// How often `needle` occurs in what was logged.
    std::size_t count(std::string_view needle) const {
        const std::string all = text();
        std::size_t found = 0;
        for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) {
            ++found;
        }
        return found;
    }

private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

} // namespace quorvel::testing
