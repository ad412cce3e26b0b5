#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// What the bridge reads of the JSON-RPC messages it passes, without building them. Of the assistant's
/// lines it tells what the application will answer, read as the application reads them: which calls it
/// answers under their ids, which lines it answers with one error under a null id, and which cancellations
/// it takes. Of the application's lines it tells the answers and their ids, and the errors with a null id.
/// It follows each line as it streams by and keeps only the nesting and the values it reads.
namespace MessageIDScan {

// The limits and rules of the application's reading of a line, stated here for the bridge: each one is the
// application's own, which tests hold equal.

/// The deepest nesting the application reads; the message itself is level 1.
inline constexpr std::size_t maxNestingDepth = 128;
/// The longest line the application reads (without its newline); a longer one is answered with an error
/// under a null id, and its connection closed. It also bounds the ids the bridge pairs.
inline constexpr std::size_t lineLimit = 4 * 1024 * 1024;
/// The most members of a batch the application reads; a longer batch is refused whole.
inline constexpr std::size_t maxBatchMembers = 256;
/// The byte-order mark that the application skips at the very start of a line.
inline constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

/// Whether the application, asked by `initialize` for the protocol version `requested` (its decoded
/// value), negotiates one that has batches. Without such a negotiation it refuses every batch whole.
bool negotiatesBatches(std::string_view requested);

/// One finding of a line.
struct Found {
    enum class Kind : std::uint8_t {
        /// The assistant's: a message the application answers under its id, `key` (inside the answer of its
        /// batch when `batch` is set): a request, or a malformed message whose id it can read.
        call,
        /// The application's: an answer to the call with `key`.
        answer,
        /// The assistant's: "notifications/cancelled" for the call with `key`, whose answer then never
        /// comes. One in a batch takes effect only when the application takes the batch.
        cancellation,
        /// The application's: a line of one error with a null id, which answers a line of the assistant's
        /// that it refused, or says why it takes nothing from the connection.
        unattributed,
        /// The assistant's: a line the application answers with one error under a null id, however the
        /// session stands: one it cannot read, a malformed message without a readable id, an empty batch,
        /// or a batch of more than `maxBatchMembers` members (whose calls, of the same `batch`, are
        /// refused with it).
        refused,
        /// The assistant's: a batch of at most `maxBatchMembers` members, the calls of the same `batch`
        /// before it. The application refuses it whole, with one error under a null id, unless its
        /// session negotiated a protocol version that has batches before it read the line.
        batch,
    };
    /// What an `initialize` call negotiates when it is answered with a result.
    enum class Negotiates : std::uint8_t { nothing, batches, noBatches };

    Kind kind = Kind::call;
    /// The id as compared: "s" + the string's decoded value, or "n" + the integer in decimal, so that the
    /// number 1 and the string "1" differ while "\u0031" and "1" do not. Empty for lines.
    std::string key;
    /// For a member of a top-level array and for a batch's line, the number of its line in the stream
    /// (from 1); 0 otherwise.
    std::uint64_t batch = 0;
    /// For a call of `initialize` (alone on its line): what its success negotiates.
    Negotiates negotiates = Negotiates::nothing;
    /// For an answer: it is an error.
    bool error = false;
    /// For an unattributed error: its message, decoded; empty when it has none or a long one.
    std::string message;

    bool operator==(const Found&) const = default;
};

/// The id of `key` as JSON text, for an answer the bridge writes in the application's place: always valid
/// JSON, the string's value escaped afresh and any ill-formed UTF-8 in it replaced by U+FFFD.
std::string idJSON(std::string_view key);

/// Checks one line, given in pieces, and tells what it holds once it has ended. Keeps only what it needs
/// of the line, however long the line or its values: the nesting, and the values it reads.
class Scanner {
public:
    /// Whose lines are read.
    enum class Lines : std::uint8_t {
        /// The assistant's: every byte is checked, as the application checks it.
        assistant,
        /// The application's, which writes JSON only, of any length: an answer of one message is told as
        /// soon as its id and kind are known, and the rest of its line is not looked at.
        application,
    };

    explicit Scanner(Lines lines = Lines::assistant)
        : lines_(lines) {}

    /// The next bytes of the line, without newlines.
    void feed(std::string_view bytes);
    /// The line has ended: appends its findings to `found` and starts over. An empty line gives nothing.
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
    /// How far the line's start matched the byte-order mark.
    enum class Start : std::uint8_t { fresh, mark1, mark2, done };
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
    /// The JSON type of a value, as its first byte tells; `absent` for a member not there.
    enum class Shape : std::uint8_t { absent, string, number, literal, null, object, array };
    /// The member whose value comes next, among those that count: of the message object, of its "params"
    /// object, or of its "error" object.
    enum class Slot : std::uint8_t {
        none,
        id,
        jsonrpc,
        method,
        params,
        result,
        error,
        requestId,
        protocolVersion,
        code,
        errorMessage
    };
    /// The method names that matter here.
    enum class Method : std::uint8_t { other, initialize, cancelled };

    /// One message object's findings so far; a member written twice counts as last written, as for the
    /// application.
    struct Message {
        Shape id = Shape::absent;
        Shape jsonrpc = Shape::absent;
        Shape method = Shape::absent;
        Shape params = Shape::absent;
        Shape error = Shape::absent;
        bool hasResult = false;
        bool hasError = false;
        bool idRead = false;       // the id's value is in
        bool versionRight = false; // "jsonrpc" is "2.0"
        Method name = Method::other;
        // Of the last "params".
        Shape requestId = Shape::absent;
        Shape protocolVersion = Shape::absent;
        bool versionHasBatches = false;
        // Of the last "error".
        Shape code = Shape::absent;
        bool codeFits = false; // an integer of 32 bits
        Shape errorMessage = Shape::absent;
        std::string idText;      // the id as written
        std::string requestText; // params.requestId as written
        std::string errorText;   // the application's error.message, decoded

        /// Starts over, keeping the strings' room.
        void clear();
    };

    static Shape shapeOf(char c);
    bool step(char c);
    bool startValue(char c);
    void noteValue(Slot slot, Shape shape);
    void valueDone();
    bool close(char bracket);
    void beginString(bool isKey);
    void endString();
    void keyEnded(std::string_view key, bool messageMember);
    bool stringByte(unsigned char c);
    bool numberByte(char c);
    void keep(char c);
    void keep(std::string_view run);
    void capture(Slot slot, std::size_t limit);
    void captured(Slot slot, std::string_view text, bool tooLong);
    void endMessage();
    void endAssistantMessage();
    void endApplicationMessage();
    int messageLevel() const;
    void fail() { state_ = State::failed; }
    void settleIfKnown();
    void reset();

    Lines lines_;
    State state_ = State::value;
    Start start_ = Start::fresh;
    std::size_t length_ = 0;
    std::size_t depth_ = 0;
    std::array<char, maxNestingDepth> open_{};
    bool topIsObject_ = false;
    bool batch_ = false;
    std::size_t members_ = 0; // of the batch

    // Strings.
    bool stringIsKey_ = false;
    int hexCount_ = 0;
    char32_t unit_ = 0;
    std::array<char, 96> keyText_{}; // the key being read, raw, when it is this short (any key that counts,
                                     // each of its characters escaped)
    std::size_t keyLength_ = 0;      // past the array's size: a key too long to be one that counts

    // Numbers and literals.
    NumberPart number_ = NumberPart::sign;
    std::string_view literal_;
    std::size_t literalAt_ = 0;

    // Messages.
    bool inMessage_ = false; // reading the members of a message object
    bool inParams_ = false;  // reading the members of the message's "params" object
    bool inError_ = false;   // reading the members of the message's "error" object
    Slot slot_ = Slot::none; // the member whose value comes next
    Slot capture_ = Slot::none;
    std::size_t captureDepth_ = 0;
    std::size_t captureLimit_ = 0;
    std::string captured_;
    bool captureTooLong_ = false;
    Message message_;
    bool lineRefused_ = false; // a line of one message that the application answers under a null id
    std::vector<Found> found_;
};

} // namespace MessageIDScan

} // namespace quorvel
