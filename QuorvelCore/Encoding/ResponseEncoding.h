#pragma once

#include "QuorvelCore/Encoding/JsonWriter.h"
#include "QuorvelCore/Support/AnswerMeter.h"
#include "QuorvelCore/Support/Instant.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quorvel {

/// The one JSON encoding of tool results: pretty-printed, keys ascending, only the escapes JSON requires,
/// absent optionals left out, instants as ISO 8601 text without fractions in the time zone passed in.
namespace ResponseEncoding {

/// The JSON text of `record`, its instants written in `timeZone`. Throws `EncodingError` (a non-finite
/// number); nothing partial is returned. When the answer keeps its work and must wait for its turn
/// (`AnswerMeter::AwaitsTurn`), the record is kept (moved when it was passed as a temporary) to be written
/// then.
template <typename T>
requires JsonEncodable<std::remove_cvref_t<T>> std::string encode(T&& record, const TimeZone& timeZone) {
    try {
        JsonWriter writer(timeZone);
        record.encode(writer); // may unwind: its answer waits for its turn
        return writer.text();
    } catch (AnswerMeter::AwaitsTurn& waits) {
        if (!waits.resume && AnswerMeter::keepsWork()) {
            waits.resume = [kept = std::make_shared<std::remove_cvref_t<T>>(std::forward<T>(record)),
                            timeZone] { return encode(*kept, timeZone); };
        }
        throw;
    }
}

/// `answer`, an object this encoding wrote, with one more top-level text field `key` in its place among the
/// ascending keys, written as the encoding writes texts. Throws `std::logic_error` when `answer` is no such
/// object or already has `key`.
std::string withField(std::string answer, std::string_view key, std::string_view value);

/// "YYYY-MM-DD" of the local day that holds `instant` in `timeZone`.
std::string dayString(Instant instant, const TimeZone& timeZone);

} // namespace ResponseEncoding
} // namespace quorvel
