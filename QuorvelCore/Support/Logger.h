#pragma once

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

/// Key-value pairs that go with a log event ("path", "session", "error", ...).
using LogMetadata = std::vector<std::pair<std::string, std::string>>;

/// The process's structured logger: a label, the levels info and error, short messages with metadata, written
/// to standard error in `LogLine`'s form. Copies share one sink.
class Logger {
public:
    enum class Level { info, error };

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
