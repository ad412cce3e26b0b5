#pragma once

#include "Platform/Desktop/Clipboard.h"

namespace quorvel::platform {

/// A clipboard in memory that remembers how its text was copied (tests).
class RecordingClipboard final : public Clipboard {
public:
    void copy(const std::string& text, Content content) override {
        text_ = text;
        content_ = content;
    }
    std::optional<std::string> text() const override { return text_; }
    std::optional<Content> content() const { return content_; }

private:
    std::optional<std::string> text_;
    std::optional<Content> content_;
};

} // namespace quorvel::platform
