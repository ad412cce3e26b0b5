#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace quorvel::testing {

/// Loggers whose lines ("... <label> <level>: <message and metadata>") are kept for the test to read, also
/// while other threads write them.
class LogCapture {
public:
    LogCapture()
        : sink_(std::make_shared<Sink>()) {}
    Logger logger() const { return Logger("com.orvantide.quorvel", sink_); }
    std::string text() const { return sink_->text(); }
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
    // Reads under the lock the writers take.
    class Sink final : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            std::lock_guard lock(mutex_);
            return text_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& message) override {
            spdlog::memory_buf_t formatted;
            formatter_->format(message, formatted);
            text_.append(formatted.data(), formatted.size());
        }
        void flush_() override {}

    private:
        std::string text_;
    };

    std::shared_ptr<Sink> sink_;
};

} // namespace quorvel::testing
