#pragma once

#include "Platform/Desktop/FilePicker.h"

namespace quorvel::platform {

/// Answers every request with a preset choice and records the requests (tests).
class RecordingFilePicker final : public FilePicker {
public:
    explicit RecordingFilePicker(std::optional<std::string> choice = std::nullopt)
        : choice_(std::move(choice)) {}

    std::optional<std::string> chooseFile(const Request& request) override {
        requests_.push_back(request);
        return choice_;
    }
    const std::vector<Request>& requests() const { return requests_; }

private:
    std::optional<std::string> choice_;
    std::vector<Request> requests_;
};

} // namespace quorvel::platform
