#pragma once

#include "QuorvelCore/Support/LogLine.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
} // namespace spdlog

namespace quorvel {

/// The process's structured logger: a label, the levels info and error, short messages with metadata, written
/// to standard error in `LogLine`'s form. Copies share one sink.
class Logger {
public:
    using Level = LogLine::Level;

    /// A logger that writes to standard error.
    explicit Logger(std::string label);
    /// A logger that writes to the given sink (tests capture lines this way).
    Logger(std::string label, std::shared_ptr<spdlog::sinks::sink> sink);

    void info(std::string_view message, const LogMetadata& metadata = {}) const;
    void error(std::string_view message, const LogMetadata& metadata = {}) const;
    void log(Level level, std::string_view message, const LogMetadata& metadata) const;

    const std::string& label() const { return label_; }

private:
    std::string label_;
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace quorvel
