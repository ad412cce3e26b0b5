/*
 * Sorts an address into a kind by its prefix and hands only web addresses to the subclass's
 * `openWeb`. Both `open` and `canOpen` decide through `kind`, so they agree on every address.
 */
#include "Platform/Desktop/UrlOpener.h"

#include <algorithm>
#include <cctype>

namespace quorvel::platform {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The size check must come first: `std::equal` reads as many characters of `text` as `prefix`
    // has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

UrlOpener::Kind UrlOpener::kind(std::string_view url) {
    if (startsWithIgnoringCase(url, "x-apple.systempreferences:")) {
        return Kind::systemSettings;
    }
    constexpr std::string_view https = "https://";
    if (!startsWithIgnoringCase(url, https)) {
        return Kind::other;
    }
    const std::string_view rest = url.substr(https.size());
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, hostEnd);
    // The whole address is checked, so a space in the path also makes it `other`.
    const bool hasControl = std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ';
    });
    return host.empty() || hasControl ? Kind::other : Kind::web;
}

bool UrlOpener::open(std::string_view url) {
    switch (kind(url)) {
    case Kind::web:
        return openWeb(std::string(url));
    case Kind::systemSettings:
        logger_.info("no System Settings on this system", {{"url", std::string(url)}});
        return false;
    case Kind::other:
        return false;
    }
    return false;
}

} // namespace quorvel::platform
