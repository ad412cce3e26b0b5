#include "QuorvelCore/Support/MediumDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace quorvel {

std::string mediumDate(Instant at, std::string_view locale, std::string_view zone) {
    const icu::Locale chosen =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, chosen));
    if (!format) {
        return {};
    }
    if (!zone.empty()) {
        format->adoptTimeZone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), zone.size()))));
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    // A day is read as one word: a line never breaks inside it.
    text.findAndReplace(icu::UnicodeString(u' '), icu::UnicodeString(u'\u00A0'));
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace quorvel
