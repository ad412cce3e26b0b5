#include "QuorvelCore/Support/Logger.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace quorvel {
namespace {

std::shared_ptr<spdlog::logger> makeLogger(const std::string& label,
                                           std::shared_ptr<spdlog::sinks::sink> sink) {
    auto logger = std::make_shared<spdlog::logger>(label, std::move(sink));
    logger->set_pattern(std::string(LogLine::pattern));
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    return logger;
}

} // namespace

Logger::Logger(std::string label)
    : Logger(std::move(label), std::make_shared<spdlog::sinks::stderr_sink_mt>()) {}

Logger::Logger(std::string label, std::shared_ptr<spdlog::sinks::sink> sink)
    : label_(std::move(label))
    , logger_(makeLogger(label_, std::move(sink))) {}

void Logger::info(std::string_view message, const LogMetadata& metadata) const {
    log(Level::info, message, metadata);
}

void Logger::error(std::string_view message, const LogMetadata& metadata) const {
    log(Level::error, message, metadata);
}

void Logger::log(Level level, std::string_view message, const LogMetadata& metadata) const {
    const std::string line = LogLine::format(message, metadata);
    logger_->log(level == Level::info ? spdlog::level::info : spdlog::level::err, "{}", line);
}

} // namespace quorvel
