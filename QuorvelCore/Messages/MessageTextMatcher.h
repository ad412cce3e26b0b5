#pragma once

#include "QuorvelCore/Messages/MessageRecord.h"

#include <string>
#include <string_view>

namespace quorvel {

/// The text match of a messages search, prepared once per query: the lower-cased query (Unicode, not
/// locale-specific) occurs in the lower-cased text as a run of whole characters, canonically equivalent forms
/// counting as equal. No diacritic or width folding, no word boundaries. An empty query matches nothing.
class MessageTextMatcher {
public:
    explicit MessageTextMatcher(std::string_view query);

    bool matches(std::string_view text) const;
    /// A record without text never matches.
    bool matches(const MessageRecord& record) const { return record.text && matches(*record.text); }

    /// `MessageTextMatcher(query).matches(record)`.
    static bool recordMatches(const MessageRecord& record, std::string_view query) {
        return MessageTextMatcher(query).matches(record);
    }

private:
    std::string needle_;
    bool needleIsAscii_ = true;
};

} // namespace quorvel
