// The user defaults file as one instance last read it, and where a text that does not parse goes wrong.
#include "Platform/UserDefaults/DefaultsFileContents.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JSONText.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/NestingLimitedJSON.h"
#include "QuorvelCore/Support/InWords.h"

#include <algorithm>
#include <new>
#include <utility>

namespace quorvel::platform {

namespace {

/// Where a text that does not parse goes wrong, for a person: the line and column of the last character the
/// parser read, `read` being how many it read.
std::string placeInWords(std::string_view text, std::size_t read) {
    // The parser's count can run past the text when it ends too early, so it is capped first: 11
    // read of a text of 10 gives offset 9, its last character. An empty text gives offset 0.
    const std::size_t last = std::min(read, text.size());
    const JSONTextError::Position at =
        JSONTextError(JSONTextError::Case::unexpectedCharacter, last == 0 ? 0 : last - 1).position(text);
    return "it is not valid JSON, and the first mistake is on line " + std::to_string(at.line) + ", column " +
           std::to_string(at.column);
}

} // namespace

DefaultsFileContents::DefaultsFileContents(std::string path, Logger logger, std::chrono::milliseconds pause,
                                           std::size_t sizeLimit, SettlingVersion::Clock clock,
                                           SettlingVersion::WallClock wallClock)
    : path_(std::move(path))
    , logger_(std::move(logger))
    , sizeLimit_(sizeLimit)
    , unsettled_(pause, std::move(clock), std::move(wallClock)) {}

// Goes from cheap to costly: the file's stamp alone settles the look when that version is already
// loaded or judged, is missing or is still resting; only then is the text read and parsed. A text
// that cannot be used leaves the `try` with `problem` set and meets the settling step at the end.
DefaultsFileContents::Look DefaultsFileContents::refresh() {
    std::optional<StampedText> contents;
    std::string problem;
    std::string inWords;
    try {
        const FileStamp current = FileStamp::at(path_);
        if (loaded_ && current == *loaded_) {
            return Look::current;
        }
        if (judged_ && current == *judged_) {
            return Look::unreadable;
        }
        // The stamp of the missing file is kept as the loaded version, so only the first look that
        // finds it gone reports an update.
        if (!current.exists) {
            adopt(Json::object(), current);
            return Look::updated;
        }
        if (unsettled_.resting(current)) {
            return Look::unreadable;
        }
        contents = readStamped(path_, sizeLimit_);
        if (!contents) {
            // Gone meanwhile.
            adopt(Json::object(), FileStamp{});
            return Look::updated;
        }
        // The file may have changed between the look at its stamp and the read, so from here on
        // the stamp that came with the text counts, not `current`.
        if (loaded_ && contents->stamp == *loaded_) {
            return Look::current;
        }
        // A text cut off at the limit is not parsed: the parser would report a mistake at the cut
        // that the file does not have.
        if (!contents->whole) {
            problem = "larger than the " + InWords::bytes(sizeLimit_) + " limit";
        } else {
            Json parsed = parseNestingAtMost(contents->text);
            if (parsed.is_object()) {
                adopt(std::move(parsed), contents->stamp);
                return Look::updated;
            }
            problem = std::string("not a JSON object but ") + parsed.type_name();
        }
    } catch (const Json::parse_error& error) {
        // `parse_error` derives from `Json::exception`, so it must be caught first; it alone
        // carries the byte from which the place is worked out.
        problem = jsonParserMessage(error);
        inWords = contents ? placeInWords(contents->text, error.byte) : std::string();
    } catch (const Json::exception& error) {
        problem = jsonParserMessage(error);
    } catch (const JSONNestedTooDeeply& error) {
        problem = error.what();
    } catch (const std::exception& error) {
        // Not readable at all (no permission, not a regular file): nobody is writing it.
        judge(FileStamp::at(path_, std::nothrow), error.what(), error.what());
        // Returns here because `contents` may be empty after a failed read, and the settling step
        // below dereferences it.
        return Look::unreadable;
    }
    if (inWords.empty()) {
        inWords = problem;
    }
    if (unsettled_.settled(*contents)) {
        judge(contents->stamp, problem, inWords);
    } else {
        // Kept so that `judgeNow` can judge this version later without reading the file again.
        unsettledStamp_ = contents->stamp;
        unsettledProblem_ = problem;
        unsettledInWords_ = inWords;
    }
    return Look::unreadable;
}

void DefaultsFileContents::judgeNow() {
    if (unsettled_.watching()) {
        judge(unsettledStamp_, unsettledProblem_, unsettledInWords_);
    }
}

// `adopt` publishes the saved values and clears any earlier problem, but also sets `loaded_`.
// Emptying it afterwards makes the next look at an existing file read the text, and report an
// update even when it holds just what was saved.
void DefaultsFileContents::wrote(Json written) {
    adopt(std::move(written), FileStamp{});
    loaded_.reset();
}

std::shared_ptr<const DefaultsFileContents::Json> DefaultsFileContents::published() const {
    // The lock covers only the copy of the pointer. A reader keeps its snapshot unchanged even
    // when `adopt` publishes a newer one.
    std::lock_guard guard(publishedLock_);
    return published_;
}

void DefaultsFileContents::adopt(Json parsed, const FileStamp& stamp) {
    document_ = std::move(parsed);
    loaded_ = stamp;
    judged_.reset();
    unsettled_.forget();
    problem_.reset();
    problemInWords_.clear();
    lastReported_.clear();
    // The document is copied before the lock is taken, so a reader in `published` waits for a
    // pointer move at most, however large the document is.
    auto copy = std::make_shared<const Json>(document_);
    std::lock_guard guard(publishedLock_);
    published_ = std::move(copy);
}

void DefaultsFileContents::judge(const FileStamp& stamp, const std::string& problem,
                                 const std::string& inWords) {
    unsettled_.forget();
    judged_ = stamp;
    problem_ = problem;
    problemInWords_ = inWords;
    // Three versions in a row with the same message are logged once; `adopt` clears the memory, so
    // the message is logged again if it returns after a good version.
    if (problem != lastReported_) {
        lastReported_ = problem;
        logger_.error("user defaults file unreadable",
                      {{"path", path_},
                       {"error", problem},
                       {"meanwhile", "the file is left as it is; the values read before stay in use, and "
                                     "changes wait until it parses"}});
    }
}

} // namespace quorvel::platform
