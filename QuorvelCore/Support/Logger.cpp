#include "QuorvelCore/Support/Logger.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace quorvel {
namespace {

bool needsQuotes(std::string_view value) {
    if (value.empty()) {
        return true;
    }
    for (unsigned char c : value) {
        if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7F) {
            return true;
        }
    }
    return false;
}

void appendValue(std::string& out, std::string_view value) {
    if (!needsQuotes(value)) {
        out.append(value);
        return;
    }
    out.push_back('"');
    static const char hex[] = "0123456789abcdef";
    for (unsigned char c : value) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out.append("\\x");
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

std::shared_ptr<spdlog::logger> makeLogger(const std::string& label,
                                           std::shared_ptr<spdlog::sinks::sink> sink) {
    auto logger = std::make_shared<spdlog::logger>(label, std::move(sink));
    logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %n %l: %v");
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

std::string Logger::formatLine(std::string_view message, const LogMetadata& metadata) {
    std::string line(message);
    for (const auto& [key, value] : metadata) {
        line.push_back(' ');
        line.append(key);
        line.push_back('=');
        appendValue(line, value);
    }
    return line;
}

void Logger::info(std::string_view message, const LogMetadata& metadata) const {
    log(Level::info, message, metadata);
}

void Logger::error(std::string_view message, const LogMetadata& metadata) const {
    log(Level::error, message, metadata);
}

void Logger::log(Level level, std::string_view message, const LogMetadata& metadata) const {
    const std::string line = formatLine(message, metadata);
    logger_->log(level == Level::info ? spdlog::level::info : spdlog::level::err, "{}", line);
}

} // namespace quorvel
