#pragma once

#include "Platform/Desktop/UrlOpener.h"

#include <vector>

namespace quorvel::platform {

/// Records the web addresses it is asked to open instead of opening them (tests).
class RecordingUrlOpener final : public UrlOpener {
public:
    using UrlOpener::UrlOpener;

    const std::vector<std::string>& opened() const { return opened_; }

protected:
    bool openWeb(const std::string& url) override {
        opened_.push_back(url);
        return true;
    }

private:
    std::vector<std::string> opened_;
};

} // namespace quorvel::platform
