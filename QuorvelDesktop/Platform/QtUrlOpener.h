#pragma once

#include "Platform/Desktop/UrlOpener.h"

namespace quorvel {

/// Web addresses go to the user's browser through `QDesktopServices`, on the GUI thread whoever calls.
class QtUrlOpener final : public platform::UrlOpener {
public:
    using UrlOpener::UrlOpener;

protected:
    bool openWeb(const std::string& url) override;
};

} // namespace quorvel
