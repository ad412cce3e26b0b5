#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// What the bridge reads of the JSON-RPC messages it passes, without building them: each message's "id"
/// wherever it sits in the object, whether it carries "method", "result" or "error", and the "requestId"
/// of a cancellation (each member of a top-level array alike). The whole line is checked as the
/// application's parser checks it, so that a line the application cannot read is told apart: it will
/// answer that line once, with a null id, and never under the ids the line seems to hold.
namespace MessageIDScan {

/// The deepest nesting the application reads; the message itself is level 1.
inline constexpr std::size_t maxNestingDepth = 128;
/// The longest line the application reads (without its newline); a longer one ends the connection.
inline constexpr std::size_t lineLimit = 4 * 1024 * 1024;
/// The longest id, as written, that the bridge pairs; a call with a longer one is passed on unpaired.
inline constexpr std::size_t idLimit = 65536;

/// One finding of a line.
struct Found {
    enum class Kind : std::uint8_t {
        /// Has "method" and a pairable id: a request, which expects an answer with the same id.
        call,
        /// Has "result" or "error" and a pairable id, no "method": an answer to the call with that id.
        answer,
        /// "notifications/cancelled" for the call with the id in `key`: no answer to it comes.
        cancellation,
        /// A line of one message that is an error with a null id: the application could not read a line.
        unattributed,
        /// A line that the application cannot read: it answers it with a null id.
        unreadable,
    };

    Kind kind = Kind::call;
    /// The id as compared: "s" + the string's decoded value, or "n" + the integer in decimal, so that the
    /// number 1 and the string "1" differ while "\u0031" and "1" do not. Empty for the last two kinds.
    std::string key;
    /// For a member of a top-level array, the number of its line in the stream (from 1); 0 otherwise.
    std::uint64_t batch = 0;

    bool operator==(const Found&) const = default;
};

/// The id of `key` as JSON text, for an answer the bridge writes in the application's place: always valid
/// JSON, the string's value escaped afresh and any ill-formed UTF-8 in it replaced by U+FFFD.
std::string idJSON(std::string_view key);

/// Checks one line, given in pieces, and tells what it holds once it has ended. Keeps only what it needs
/// of the line, however long the line or its values: the nesting, and the ids and keys it reads.
class Scanner {
public:
    /// Whose lines are read.
    enum class Lines : std::uint8_t {
        /// The assistant's: every byte is checked.
        assistant,
        /// The application's, which writes JSON only: an answer of one message is told as soon as its id and
        /// kind are known, and the rest of its line is not looked at.
        application,
    };

    explicit Scanner(Lines lines = Lines::assistant)
        : lines_(lines) {}

    /// The next bytes of the line, without newlines.
    void feed(std::string_view bytes);
    /// The line has ended: appends its findings to `found` and starts over. An empty line gives nothing;
    /// a line the application cannot read gives one `unreadable`.
    void finish(std::vector<Found>& found);

private:
    enum class State : std::uint8_t {
        value,
        valueOrClose,
        key,
        keyOrClose,
        colon,
        afterValue,
        end,
        string,
        escape,
        hex,
        lowBackslash,
        lowU,
        lowHex,
        number,
        literal,
        failed,
        /// An application's answer told early: the rest of the line is skipped.
        settled,
    };
    /// Where a number is in JSON's grammar.
    enum class NumberPart : std::uint8_t {
        sign,
        zero,
        integer,
        point,
        fraction,
        exponentMark,
        exponentSign,
        exponent
    };
    /// What the bytes of the value being read are kept for.
    enum class Capture : std::uint8_t { none, id, method, requestId };
    /// What the member being read in a message object is.
    enum class Member : std::uint8_t { other, id, method, params };

    /// One message object's findings so far.
    struct Message {
        bool hasMethod = false;
        bool hasReply = false;
        bool hasError = false;
        bool idPresent = false;
        bool idNull = false;
        bool idRead = false; // the id's value, as far as it is kept, is in
        bool idTooLong = false;
        bool cancels = false;    // its method is "notifications/cancelled"
        std::string idText;      // the id as written, when pairable so far
        std::string requestText; // params.requestId as written

        /// Starts over, keeping the strings' room.
        void clear() {
            hasMethod = hasReply = hasError = idPresent = idNull = idRead = idTooLong = cancels = false;
            idText.clear();
            requestText.clear();
        }
    };

    bool step(char c);
    bool startValue(char c);
    void valueDone();
    bool close(char bracket);
    void beginString(bool isKey);
    void endString();
    bool stringByte(unsigned char c);
    bool numberByte(char c);
    bool numberFits() const;
    void keep(char c);
    void keep(std::string_view run);
    void endMessage();
    int messageLevel() const;
    void fail() { state_ = State::failed; }
    void settleIfKnown();
    void reset();

    Lines lines_;
    State state_ = State::value;
    std::size_t length_ = 0;
    std::size_t depth_ = 0;
    std::array<char, maxNestingDepth> open_{};
    bool topIsObject_ = false;
    bool batch_ = false;
    std::size_t members_ = 0; // of the batch

    // Strings.
    bool stringIsKey_ = false;
    int continuation_ = 0; // UTF-8 continuation bytes still expected
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;
    int hexCount_ = 0;
    char32_t unit_ = 0;
    std::array<char, 16> keyText_{}; // the key being read, raw, when it is this short
    std::size_t keyLength_ = 0;      // past the array's size: a key too long to be one that counts

    // Numbers and literals.
    NumberPart number_ = NumberPart::sign;
    bool negativeExponent_ = false;
    bool nonZeroSeen_ = false;
    std::int64_t integerDigits_ = 0;        // significant digits before the point
    std::int64_t leadingFractionZeros_ = 0; // zeros after the point before a significant digit
    std::int64_t exponent_ = 0;
    std::string significant_; // the first significant digits
    std::string_view literal_;
    std::size_t literalAt_ = 0;

    // Messages.
    bool inMessage_ = false;        // reading the members of a message object
    Member member_ = Member::other; // the member of the message object being read
    bool inParams_ = false;         // reading the members of the message's "params" object
    bool paramsMemberIsRequestID_ = false;
    Capture capture_ = Capture::none;
    std::size_t captureDepth_ = 0;
    std::string captured_;
    bool captureTooLong_ = false;
    Message message_;
    std::vector<Found> found_;
};

} // namespace MessageIDScan

} // namespace quorvel
