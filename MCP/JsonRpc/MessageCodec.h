// Incoming text decoded into JSON-RPC messages, and messages encoded as text.
#pragma once

#include "MCP/JsonRpc/InvalidMessage.h"
#include "MCP/JsonRpc/Message.h"
#include "MCP/JsonRpc/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::mcp {

/// One element of incoming text: a message, or the answer that a malformed element earns.
using DecodedMessage = std::variant<Request, Notification, Response, ErrorResponse, InvalidMessage>;

/// The elements of one incoming text. `batch` is true when the text was a non-empty JSON array; its
/// replies then go back together as one array.
struct DecodedText {
    std::vector<DecodedMessage> messages;
    bool batch = false;

    bool operator==(const DecodedText&) const = default;
};

/// What a string holds that no text can, as a refusal shows it: half of a surrogate pair without its other
/// half, or a byte that is not UTF-8.
struct IllFormedText {
    enum class Kind : std::uint8_t {
        /// Half of a surrogate pair alone, shown as its escape ("\ud83d").
        loneHalf,
        /// A byte that starts no well-formed UTF-8 sequence, shown in hex ("0xFF").
        byte,
    };
    Kind kind = Kind::byte;
    std::string shown;

    /// "half of a surrogate pair (\ud83d) without its other half", or "a byte that is not UTF-8 (0xFF)".
    std::string words() const;

    bool operator==(const IllFormedText&) const = default;
};

/// Reads and writes JSON-RPC 2.0 messages.
class MessageCodec {
public:
    /// The deepest nesting of arrays and objects that decode() reads; the message itself is level 1.
    static constexpr std::size_t maxNestingDepth = 128;

    /// The words of the refusal of a message for a number beyond the range of a double.
    static constexpr const char* numberBeyondDouble = "a number beyond the range of a double";

    /// Decodes one message text. Text that is not JSON (a NUL byte anywhere included) or nests deeper than
    /// maxNestingDepth yields one parse error (-32700, id null); half of a surrogate pair alone in a string,
    /// and a byte of a string that is not UTF-8, are kept (see illFormedText); an empty array yields one
    /// invalid request
    /// (-32600, id null). A number beyond the range of a double is read as an infinity of its sign, so its
    /// message is answered as its own faults deserve: a request holding one outside its "params" is an
    /// invalid request under its id (one in "params" is its handler's to refuse). Throws nothing but
    /// std::bad_alloc.
    static DecodedText decode(std::string_view text);
    /// The same, showing the parsed value to `inspect` before it is decoded: a caller that wants more of
    /// the text than its messages reads it there, from the one capped parse. Not called when the text does
    /// not parse.
    static DecodedText decode(std::string_view text, const std::function<void(const Value&)>& inspect);
    /// Decodes one JSON value as a message, taking its members over. A malformed message yields an
    /// invalid request (-32600) that carries the message's id when that id is a string or an integer.
    static DecodedMessage decodeValue(Value&& value);
    /// The same on a copy of `value`.
    static DecodedMessage decodeValue(const Value& value);

    /// Whether `value` holds, at any depth, a number beyond the range of a double: an infinity, as decode()
    /// reads one.
    static bool holdsNumberBeyondDouble(const Value& value);

    /// The first thing a string of `value` (a value or a key, at any depth) holds that no text can; nothing
    /// when none does. JSON text may write half of a surrogate pair alone ("\ud83d", as a JavaScript string
    /// cut inside an emoji is sent), and a sender may put a byte that is not UTF-8 in a string ("a\xffb",
    /// text in another encoding), though JSON text is UTF-8: decode() keeps the half in its string as the
    /// three bytes that would encode it in UTF-8, and the byte as it is, so that its message is answered as
    /// its own faults deserve — an id holding one is no id, and a request holding one outside its "params" is
    /// an invalid request under its id (one in "params" is its handler's to refuse); encode() replaces those
    /// bytes, as any ill-formed UTF-8.
    static std::optional<IllFormedText> illFormedText(const Value& value);
    /// The words of the refusal of `what` holding `fault`: "<what> holds " and its words.
    static std::string holdsIllFormed(const std::string& what, const IllFormedText& fault);

    static Value toValue(const Message& message);
    /// The same, moving the message's values instead of copying them.
    static Value toValue(Message&& message);
    /// The message as compact JSON on one line: strings' newlines are escaped, invalid UTF-8 is replaced.
    /// A message's "jsonrpc" and "id" come first, each member of a batch's alike; other members, and the
    /// members of every value inside, in key order.
    static std::string encode(const Message& message);
    static std::string encode(Message&& message);
    static std::string encode(const Value& value);
};

} // namespace quorvel::mcp
