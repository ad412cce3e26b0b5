#pragma once

#include "QuorvelCore/Support/Logger.h"

#include <string>
#include <string_view>

namespace quorvel::platform {

/// Opens addresses with the user's own programs. Only web addresses (https with a host) are handed on: there
/// is no System Settings on Linux, so its addresses ("x-apple.systempreferences:…") are refused with the log
/// line "no System Settings on this system", and every other address is refused silently. Main thread only.
class UrlOpener {
public:
    enum class Kind { web, systemSettings, other };

    explicit UrlOpener(Logger logger)
        : logger_(std::move(logger)) {}
    virtual ~UrlOpener() = default;

    /// Whether the address was handed to a program that opens it.
    bool open(std::string_view url);

    static Kind kind(std::string_view url);
    /// Whether `open` can hand the address on at all on this system.
    static bool canOpen(std::string_view url) { return kind(url) == Kind::web; }

protected:
    /// Hands a web address on; whether that worked.
    virtual bool openWeb(const std::string& url) = 0;

private:
    Logger logger_;
};

} // namespace quorvel::platform
