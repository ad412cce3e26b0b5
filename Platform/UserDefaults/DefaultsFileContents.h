#pragma once

#include "Platform/System/FileStamp.h"
#include "Platform/System/SettlingVersion.h"
#include "QuorvelCore/Support/Logger.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::platform {

/// The user defaults file as one instance last read it: the object it held (an empty one for no file), which
/// version of the file that was, and what is wrong with a version at the path that cannot be used. A look
/// never waits and never changes the file.
///
/// A version that does not parse as a JSON object may be half written (an editor that truncates, then
/// writes): the object read before stays in use, and the version is judged only by a look at least `pause`
/// after the first one that finds it unchanged (`SettlingVersion`), or by the first look when it was last
/// modified that long before. Judged, it is logged once (the same problem is not logged again until a version
/// is read) and left where it is; nothing reads it again until it changes. One that cannot be read at all
/// (no permission, not a regular file) is judged at once. No look reads more than `sizeLimit` + 1 bytes: a
/// larger file, and one nested deeper than `maxFileNestingDepth`, are judged as ones that do not parse, the
/// problem naming the limit.
///
/// Used under its owner's lock, but for `published`, which any thread may call.
class DefaultsFileContents {
public:
    using Json = nlohmann::json;

    /// What a look found at the path.
    enum class Look {
        /// The version `document` holds (no file: an empty object).
        current,
        /// A new version, now in `document`.
        updated,
        /// A version that does not parse or cannot be read; `document` holds the values read before.
        unreadable,
    };

    DefaultsFileContents(std::string path, Logger logger, std::chrono::milliseconds pause,
                         std::size_t sizeLimit, SettlingVersion::Clock clock,
                         SettlingVersion::WallClock wallClock);

    /// Looks at the file: its status, and its text when that changed.
    Look refresh();
    /// Whether the version at the path does not parse and is not judged yet: it may still be written.
    bool beingWritten() const { return unsettled_.watching(); }
    /// Judges that version as it stands.
    void judgeNow();

    const Json& document() const { return document_; }
    /// A save wrote `written` into the file. Its version is not taken as known: the person may have written
    /// the file again the moment after, in place, so the next look reads it.
    void wrote(Json written);
    /// A copy of `document` for reads that do not wait for its owner's lock. Safe on any thread.
    std::shared_ptr<const Json> published() const;
    /// What made the version at the path unusable, since the last version whose values are in use.
    const std::optional<std::string>& problem() const { return problem_; }
    /// The same for a person, without the parser's own message: where a text that does not parse goes
    /// wrong, as a line and a column.
    const std::string& problemInWords() const { return problemInWords_; }

private:
    void adopt(Json parsed, const FileStamp& stamp);
    void judge(const FileStamp& stamp, const std::string& problem, const std::string& inWords);

    const std::string path_;
    const Logger logger_;
    const std::size_t sizeLimit_;
    Json document_ = Json::object();
    /// The version `document_` holds; nothing before the first look and after a save.
    std::optional<FileStamp> loaded_;
    /// A version judged, left in place; not read again until it changes.
    std::optional<FileStamp> judged_;
    /// A version that did not parse, not judged yet, and what is wrong with it.
    SettlingVersion unsettled_;
    FileStamp unsettledStamp_;
    std::string unsettledProblem_;
    std::string unsettledInWords_;
    std::optional<std::string> problem_;
    std::string problemInWords_;
    /// The last problem logged, until a version is read.
    std::string lastReported_;
    mutable std::mutex publishedLock_;
    std::shared_ptr<const Json> published_ = std::make_shared<const Json>(Json::object());
};

} // namespace quorvel::platform
