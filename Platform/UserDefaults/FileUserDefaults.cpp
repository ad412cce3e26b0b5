#include "Platform/UserDefaults/FileUserDefaults.h"

#include "Platform/System/FileIO.h"
#include "Platform/System/FileStamp.h"
#include "Platform/System/FolderLock.h"
#include "Platform/System/SettlingVersion.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/UserDefaultsJSON.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Encoding/NestingLimitedJSON.h"
#include "QuorvelCore/Support/Error.h"
#include "QuorvelCore/Support/ThreadName.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {
namespace {

using Json = nlohmann::json;

/// Makes the missing folders of `folder` with mode 0700 and gives `folder` itself mode 0700.
void ensureFolder(const std::filesystem::path& folder) {
    FileIO::makePrivateFolders(folder.string());
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw FileIOError("cannot inspect", folder.string(), errno);
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw FileIOError("cannot set the mode of", folder.string(), errno);
    }
}

/// A copy kept aside, by the parts of its name that order it: "<file>.corrupt-<UTC time>[-<counter>]".
struct KeptName {
    std::string time;
    int counter = 1;
    std::string name;

    bool operator<(const KeptName& other) const {
        return std::tie(time, counter) < std::tie(other.time, other.counter);
    }
};

/// The name's order when it names a kept copy of `fileName`.
std::optional<KeptName> keptName(const std::string& name, const std::string& fileName) {
    const std::string prefix = fileName + ".corrupt-";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string rest = name.substr(prefix.size());
    // "YYYYMMDDTHHMMSSZ"
    constexpr std::size_t timeLength = 16;
    if (rest.size() < timeLength || rest[8] != 'T' || rest[timeLength - 1] != 'Z') {
        return std::nullopt;
    }
    KeptName kept{rest.substr(0, timeLength), 1, name};
    const std::string counter = rest.substr(timeLength);
    if (counter.empty()) {
        return kept;
    }
    if (counter.size() < 2 || counter.size() > 5 || counter[0] != '-' ||
        !std::all_of(counter.begin() + 1, counter.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    kept.counter = std::stoi(counter.substr(1));
    return kept;
}

/// What is wrong with a file larger than `FileUserDefaults::sizeLimit`.
std::string tooLarge() {
    return "larger than the " + FileIO::sizeText(FileUserDefaults::sizeLimit) + " limit";
}

/// Whether `contents` is a whole file that parses as a JSON object.
bool holdsObject(const StampedText& contents) {
    if (!contents.whole) {
        return false;
    }
    try {
        return parseNestingAtMost(contents.text).is_object();
    } catch (const std::exception&) {
        return false;
    }
}

/// What `text` shows in a log line: at most 80 bytes of it.
std::string shownValue(const std::string& text) {
    constexpr std::size_t limit = 80;
    return text.size() <= limit ? text : text.substr(0, limit) + "…";
}

std::string_view kindName(UserDefaults::Kind kind) {
    switch (kind) {
    case UserDefaults::Kind::boolean:
        return "boolean";
    case UserDefaults::Kind::integer:
        return "integer";
    case UserDefaults::Kind::text:
        return "text";
    case UserDefaults::Kind::bytes:
        return "bytes";
    case UserDefaults::Kind::textList:
        return "list of texts";
    }
    return "unknown";
}

/// Whether `value` serves a read of `expected`: Booleans and integers read as each other.
bool serves(const UserDefaults::Value& value, UserDefaults::Kind expected) {
    switch (expected) {
    case UserDefaults::Kind::boolean:
    case UserDefaults::Kind::integer:
        return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value);
    case UserDefaults::Kind::text:
        return std::holds_alternative<std::string>(value);
    case UserDefaults::Kind::bytes:
        return std::holds_alternative<UserDefaults::Bytes>(value);
    case UserDefaults::Kind::textList:
        return std::holds_alternative<UserDefaults::StringList>(value);
    }
    return false;
}

} // namespace

struct FileUserDefaults::State {
    State(std::filesystem::path file, Logger logger, Clock clock, Wait wait)
        : file(std::move(file))
        , path(this->file.string())
        , folder(this->file.parent_path())
        , logger(std::move(logger))
        , clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
        // The pause of `settle`, which only the saver ("quorvel.defs", this instance's own thread) and
        // `readAtStart` (before anything is served) run: no thread that serves the roads ever waits here.
        , wait(wait ? std::move(wait)
                    : [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
        , unsettled(retryPause, this->clock) {}

    /// Who looks at the file: a read, which never writes nor waits and leaves the moves to the saver, or the
    /// saver (or the start), which makes them.
    enum class Role { reader, mover };

    /// Makes `document` the file's contents when the file changed since it was last read or written. Never
    /// waits: a version that does not parse is judged by a later look, once `retryPause` has passed. A reader
    /// that finds the file to be moved (a version judged unreadable, a kept copy to put back) asks the saver.
    void refresh(Role role) {
        std::optional<StampedText> contents;
        std::string problem;
        try {
            FileStamp current = FileStamp::at(path);
            if (current.exists) {
                // Whatever stands in the file's place now, a copy kept aside never replaces it.
                keptAsWritten.reset();
            } else if (keptAsWritten && putBackKeptCopy(role)) {
                current = FileStamp::at(path);
            }
            if ((loaded && current == *loaded) || (judged && current == *judged) ||
                (role == Role::reader && handedOver && current == *handedOver)) {
                return;
            }
            if (!current.exists) {
                adopt(Json::object(), current);
                return;
            }
            if (unsettled.resting(current)) {
                return;
            }
            contents = readStamped(path, sizeLimit);
            if (!contents) {
                // Gone meanwhile: the next read sees what is there then.
                return;
            }
            if (loaded && contents->stamp == *loaded) {
                return;
            }
            if (!contents->whole) {
                problem = tooLarge();
            } else {
                Json parsed = parseNestingAtMost(contents->text);
                if (parsed.is_object()) {
                    adopt(std::move(parsed), contents->stamp);
                    return;
                }
                problem = std::string("not a JSON object but ") + parsed.type_name();
            }
        } catch (const Json::exception& error) {
            problem = jsonParserMessage(error);
        } catch (const JSONNestedTooDeeply& error) {
            problem = error.what();
        } catch (const std::exception& error) {
            // Not readable at all (no permission, not a regular file): left in place until it changes.
            judged = FileStamp::at(path, std::nothrow);
            unsettled.forget();
            reportOnce(error.what());
            return;
        }
        if (unsettled.settled(*contents)) {
            if (role == Role::reader) {
                // Settled: the saver judges it (it may have to wait for the folder); the values read before
                // stay meanwhile.
                handedOver = contents->stamp;
                askToLook();
                return;
            }
            unsettled.forget();
            judge(contents->stamp, problem, Judging::mayPutBack);
            return;
        }
        // A new version that does not parse: the values read before stay until a later read judges it.
        unsettledStamp = contents->stamp;
        unsettledProblem = problem;
    }

    /// Whether the file is being written: a version not judged yet, or a copy kept aside that may still go
    /// back in place.
    bool beingWritten() const { return unsettled.watching() || keptAsWritten.has_value(); }

    /// Reads until the file is no longer being written, waiting `retryPause` between reads, at most
    /// `settleLimit` in all. `atFile` holds `lock`; reads may take it between the waits.
    void settle(std::unique_lock<std::mutex>& atFile) {
        const auto start = clock();
        refresh(Role::mover);
        for (auto waited = std::chrono::milliseconds(0);
             beingWritten() && waited < settleLimit && clock() - start < settleLimit; waited += retryPause) {
            atFile.unlock();
            wait(retryPause);
            atFile.lock();
            refresh(Role::mover);
        }
    }

    void adopt(Json parsed, const FileStamp& stamp) {
        document = std::move(parsed);
        loaded = stamp;
        judged.reset();
        unsettled.forget();
        unreadable.reset();
        lastReported.clear();
        publish();
    }

    /// Makes `document` what reads see while another thread is at the file.
    void publish() {
        auto copy = std::make_shared<const Json>(document);
        std::lock_guard guard(memoryLock);
        published = std::move(copy);
    }

    /// What a change not saved yet holds under `key`: nothing when there is none, an empty value when the
    /// change removed the key.
    std::optional<std::optional<Json>> unsaved(std::string_view key) const {
        std::lock_guard guard(memoryLock);
        const auto found = pending.find(key);
        if (found == pending.end()) {
            return std::nullopt;
        }
        return found->second.value;
    }

    /// The value under `key` in the latest contents with the changes not saved yet, checked against
    /// `expected` when given. While another thread is at the file (the saver may wait for the person's edit,
    /// another process's lock or the disk), the contents read last instead: a read never waits for it.
    std::optional<Value> read(std::string_view key, std::optional<Kind> expected) {
        std::unique_lock guard(lock, std::try_to_lock);
        if (!guard.owns_lock()) {
            std::shared_ptr<const Json> contents;
            {
                std::lock_guard memoryGuard(memoryLock);
                const auto change = pending.find(key);
                if (change != pending.end()) {
                    return change->second.value ? UserDefaultsJSON::valueOf(*change->second.value)
                                                : std::nullopt;
                }
                contents = published;
            }
            const auto found = contents->find(key);
            return found == contents->end() ? std::nullopt : UserDefaultsJSON::valueOf(*found);
        }
        refresh(Role::reader);
        const std::optional<std::optional<Json>> change = unsaved(key);
        const Json* stored = nullptr;
        if (change) {
            if (!*change) {
                return std::nullopt;
            }
            stored = &**change;
        } else {
            const auto found = document.find(key);
            if (found == document.end()) {
                return std::nullopt;
            }
            stored = &*found;
        }
        std::optional<Value> value = UserDefaultsJSON::valueOf(*stored);
        if (expected) {
            checkKind(key, *expected, *stored, value);
        }
        return value;
    }

    /// Keeps `value` (nothing: a removal) under `key` in memory at once, for the saver to write.
    void change(std::string_view key, std::optional<Json> value) {
        {
            std::lock_guard guard(memoryLock);
            pending.insert_or_assign(std::string(key), Change{std::move(value), ++changesMade});
        }
        changed.notify_one();
    }

    /// Asks the saver to look at the file, unless a look asked before has not started yet.
    void askToLook() {
        {
            std::lock_guard guard(memoryLock);
            if (looksTaken < looksAsked) {
                return;
            }
            ++looksAsked;
        }
        changed.notify_one();
    }

    /// Waits until the changes made before the call are saved, or their save failed, and the looks at the
    /// file asked before are done.
    void flush() {
        std::unique_lock guard(memoryLock);
        const std::uint64_t made = changesMade;
        const std::uint64_t asked = looksAsked;
        saved.wait(guard, [&] { return changesSaved >= made && looksDone >= asked; });
    }

    /// The saver's thread: saves the changes waiting, all together, and looks at the file when a read asks,
    /// until the defaults end with no change left (a look still asked for then is left to the next start).
    void saveChanges() {
        setCurrentThreadName("quorvel.defs");
        std::unique_lock guard(memoryLock);
        while (true) {
            changed.wait(
                guard, [this] { return stopping || changesSaved < changesMade || looksTaken < looksAsked; });
            if (changesSaved < changesMade) {
                guard.unlock();
                saveWaiting();
                guard.lock();
            } else if (!stopping && looksTaken < looksAsked) {
                const std::uint64_t taken = looksTaken = looksAsked;
                guard.unlock();
                lookAtFile();
                guard.lock();
                looksDone = taken;
                saved.notify_all();
            } else {
                return;
            }
        }
    }

    /// The saver's look a read asked for: judges a version that settled unreadable, puts back a copy kept
    /// aside that is whole again.
    void lookAtFile() {
        std::lock_guard atFile(lock);
        handedOver.reset();
        refresh(Role::mover);
    }

    /// Stops the saver once the changes made are saved, and joins it.
    void stop() {
        {
            std::lock_guard guard(memoryLock);
            stopping = true;
        }
        changed.notify_all();
        if (saver.joinable()) {
            saver.join();
        }
    }

    enum class Judging {
        /// A writer still at work on the kept copy gets it back in place.
        mayPutBack,
        /// The file is about to be replaced: it stays kept whatever happens to it.
        keep,
    };

    /// A file that stayed unreadable: a regular file is kept aside, anything else left in place. The values
    /// read before stay in use either way.
    void judge(const FileStamp& stamp, const std::string& problem, Judging judging) {
        handedOver.reset();
        std::string kept;
        try {
            std::optional<FolderLock> ownLock;
            if (!folderLocked) {
                ownLock.emplace(folder);
            }
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                // Gone meanwhile: the next read sees what is there then.
                return;
            }
            if (!S_ISREG(info.st_mode)) {
                judged = stamp;
                reportOnce(problem + "; left in place: not a regular file");
                return;
            }
            if (judging == Judging::mayPutBack && FileStamp::of(info) != stamp) {
                return;
            }
            kept = linkAside();
            if (::unlink(path.c_str()) != 0) {
                const int number = errno;
                ::unlink(kept.c_str());
                throw FileIOError("cannot move aside", path, number);
            }
            if (judging == Judging::mayPutBack && stillWritten(kept, stamp)) {
                // A writer was still at work: its file goes back in place and is read again.
                if (::link(kept.c_str(), path.c_str()) == 0) {
                    ::unlink(kept.c_str());
                }
                return;
            }
            if (judging == Judging::mayPutBack) {
                keptAsWritten.emplace(KeptAsWritten{kept, SettlingVersion(writerGrace, clock)});
            }
            removeOldKeptCopies();
        } catch (const std::exception& error) {
            judged = stamp;
            reportOnce(problem + "; " + error.what());
            return;
        }
        logger.error("user defaults file unreadable", {{"path", path}, {"error", problem}, {"kept", kept}});
        unreadable = Unreadable{problem, kept};
        lastReported.clear();
        loaded = FileStamp{};
        judged.reset();
    }

    /// The copies kept aside beside the file, oldest first.
    std::vector<KeptName> keptAside() const {
        std::vector<KeptName> kept;
        std::error_code error;
        const std::string fileName = file.filename().string();
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            if (auto name = keptName(entry->path().filename().string(), fileName)) {
                kept.push_back(std::move(*name));
            }
        }
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    /// Removes all but the newest `keptCopies` kept copies.
    void removeOldKeptCopies() const {
        const std::vector<KeptName> kept = keptAside();
        if (kept.size() <= keptCopies) {
            return;
        }
        for (std::size_t index = 0; index + keptCopies < kept.size(); ++index) {
            const std::string name = (folder / kept[index].name).string();
            if (::unlink(name.c_str()) == 0) {
                logger.info("old copy of the user defaults file removed", {{"path", name}});
            }
        }
    }

    /// While the file is missing: the copy this instance kept aside goes back in place once it holds a JSON
    /// object (its writer finished after it was judged). Whether it did. Once it has stayed unchanged for
    /// `writerGrace` without holding one, its writer is taken to have finished, and it stays kept.
    bool putBackKeptCopy(Role role) {
        const std::string kept = keptAsWritten->path;
        try {
            const std::optional<StampedText> contents = readStamped(kept, sizeLimit);
            if (!contents) {
                keptAsWritten.reset();
                return false;
            }
            if (!holdsObject(*contents)) {
                if (keptAsWritten->writing.settled(*contents)) {
                    keptAsWritten.reset();
                }
                return false;
            }
            if (role == Role::reader) {
                askToLook();
                return false;
            }
            keptAsWritten.reset();
            std::optional<FolderLock> ownLock;
            if (!folderLocked) {
                ownLock.emplace(folder);
            }
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
                // Something took the file's place meanwhile.
                return false;
            }
            if (::link(kept.c_str(), path.c_str()) != 0) {
                return false;
            }
            ::unlink(kept.c_str());
            logger.info("user defaults file put back", {{"path", path}, {"from", kept}});
            return true;
        } catch (const std::exception&) {
            // The kept copy stays kept.
            keptAsWritten.reset();
            return false;
        }
    }

    /// A second name for the file that names no other: "<file>.corrupt-<UTC time>", then "-2", "-3", ...
    std::string linkAside() const {
        const std::time_t now = std::time(nullptr);
        struct tm utc {};
        ::gmtime_r(&now, &utc);
        std::array<char, 32> time{};
        std::strftime(time.data(), time.size(), "%Y%m%dT%H%M%SZ", &utc);
        const std::string base = path + ".corrupt-" + time.data();
        for (int counter = 1; counter <= kKeptNamesPerSecond; ++counter) {
            const std::string name = counter == 1 ? base : base + "-" + std::to_string(counter);
            if (::link(path.c_str(), name.c_str()) == 0) {
                return name;
            }
            if (errno != EEXIST) {
                throw FileIOError("cannot keep aside", path, errno);
            }
        }
        throw FileIOError("cannot keep aside", path, EEXIST);
    }

    /// Whether the kept file changed after it was judged (its inode, size or contents' time).
    static bool stillWritten(const std::string& kept, const FileStamp& stamp) {
        struct stat info {};
        if (::lstat(kept.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        const FileStamp now = FileStamp::of(info);
        return now.inode != stamp.inode || now.size != stamp.size || now.modified != stamp.modified;
    }

    /// Logs a problem that leaves the file in place, once until it changes.
    void reportOnce(const std::string& problem) {
        if (problem != lastReported) {
            lastReported = problem;
            unreadable = Unreadable{problem, std::nullopt};
            logger.error("user defaults file unreadable", {{"path", path}, {"error", problem}});
        }
    }

    /// Logs a value under `key` that does not serve a read of `expected`, once for each distinct value.
    void checkKind(std::string_view key, Kind expected, const Json& stored,
                   const std::optional<Value>& value) {
        const auto reported = wrongKinds.find(key);
        if (value && serves(*value, expected)) {
            if (reported != wrongKinds.end()) {
                wrongKinds.erase(reported);
            }
            return;
        }
        const std::string text = stored.dump(-1, ' ', false, Json::error_handler_t::replace);
        const std::size_t hash = std::hash<std::string>{}(text);
        if (reported != wrongKinds.end() && reported->second == hash) {
            return;
        }
        wrongKinds.insert_or_assign(std::string(key), hash);
        logger.error("user defaults value of the wrong type", {{"key", std::string(key)},
                                                               {"expected", std::string(kindName(expected))},
                                                               {"value", shownValue(text)}});
    }

    /// The changes taken for one save, and the number of the last change made when they were taken.
    struct Batch {
        std::map<std::string, std::optional<Json>, std::less<>> values;
        std::uint64_t upTo = 0;
    };

    Batch takeWaiting() const {
        Batch batch;
        std::lock_guard guard(memoryLock);
        for (const auto& [key, change] : pending) {
            batch.values.emplace(key, change.value);
        }
        batch.upTo = changesMade;
        return batch;
    }

    /// Applies the batch to `document`; whether anything changed.
    bool apply(const Batch& batch) {
        bool changedAny = false;
        for (const auto& [key, value] : batch.values) {
            if (!value) {
                changedAny = document.erase(key) > 0 || changedAny;
                continue;
            }
            Json& slot = document[key];
            if (slot != *value) {
                slot = *value;
                changedAny = true;
            }
        }
        return changedAny;
    }

    /// Ends a save at the file (`atFile` holds `lock`): reads see `document`, which holds the batch, and the
    /// changes it took are no longer waiting (a later change of the same key still is). Flushes learn it once
    /// the saver has left the file, so a read right after one looks at the file again.
    void finish(const Batch& batch, std::unique_lock<std::mutex>& atFile) {
        auto copy = std::make_shared<const Json>(document);
        {
            std::lock_guard guard(memoryLock);
            published = std::move(copy);
            std::erase_if(pending, [&](const auto& entry) { return entry.second.number <= batch.upTo; });
        }
        atFile.unlock();
        {
            std::lock_guard guard(memoryLock);
            changesSaved = std::max(changesSaved, batch.upTo);
        }
        saved.notify_all();
    }

    /// Saves the changes waiting onto the latest contents; the saver's work. When writing fails the changes
    /// are kept in memory and logged; the next change writes the whole object.
    void saveWaiting() {
        std::unique_lock atFile(lock);
        Batch batch;
        bool applied = false;
        try {
            // The changes land on the person's text once it is written, not on the values read before.
            settle(atFile);
            ensureFolder(folder);
            FolderLock lock(folder);
            folderLocked = true;
            struct Unlocked {
                bool& flag;
                ~Unlocked() { flag = false; }
            } unlocked{folderLocked};
            refresh(Role::mover);
            if (unsettled.watching()) {
                // Still changing after the wait: replacing it would lose it, so it is kept aside first.
                unsettled.forget();
                judge(unsettledStamp, unsettledProblem, Judging::keep);
            }
            keptAsWritten.reset();
            // Changes made while the save waited go with it.
            batch = takeWaiting();
            applied = true;
            if (apply(batch)) {
                FileIO::replaceWhole(path,
                                     document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                     {.durability = FileIO::Durability::flushed});
                loaded = FileStamp::at(path);
            }
        } catch (const std::exception& error) {
            if (!atFile.owns_lock()) {
                // The wait threw.
                atFile.lock();
            }
            if (!applied) {
                // Bring `document` and its stamp up to date first, so the next read keeps the changes.
                try {
                    refresh(Role::mover);
                } catch (const std::exception&) {
                    // The values read before stay.
                }
                batch = takeWaiting();
                apply(batch);
            }
            logger.error("user defaults not saved", {{"path", path}, {"error", error.what()}});
        }
        finish(batch, atFile);
    }

    static constexpr int kKeptNamesPerSecond = 1000;

    const std::filesystem::path file;
    const std::string path;
    const std::filesystem::path folder;
    const Logger logger;
    const Clock clock;
    const Wait wait;

    /// Held by the thread at the file: a read looking at it, the saver, the start. Guards everything below
    /// but the members of `memoryLock`.
    std::mutex lock;
    Json document = Json::object();

    /// Held only for moments, never while waiting or at the file: guards `published`, `pending` and the
    /// saver's counts.
    mutable std::mutex memoryLock;
    /// A copy of `document` for reads that do not wait.
    std::shared_ptr<const Json> published = std::make_shared<const Json>(Json::object());
    /// A change not saved yet: the value (nothing: removed) and its number.
    struct Change {
        std::optional<Json> value;
        std::uint64_t number = 0;
    };
    /// The latest change of each key not saved yet; reads see it before the file's value.
    std::map<std::string, Change, std::less<>> pending;
    /// The number of the last change made, and of the last one whose save ended.
    std::uint64_t changesMade = 0;
    std::uint64_t changesSaved = 0;
    /// The number of looks at the file asked for by reads, taken by the saver, and done.
    std::uint64_t looksAsked = 0;
    std::uint64_t looksTaken = 0;
    std::uint64_t looksDone = 0;
    bool stopping = false;
    /// Wakes the saver: a change, a look asked for, or the end.
    std::condition_variable changed;
    /// Tells flushes that a save ended.
    std::condition_variable saved;
    /// Saves the changes on a thread of its own; started last, joined by `stop`.
    std::thread saver;
    /// The version of the file `document` holds; nothing before the first read.
    std::optional<FileStamp> loaded;
    /// A version of the file judged unreadable and left in place; not read again until it changes.
    std::optional<FileStamp> judged;
    /// A version that did not parse, not judged yet, with its stamp and what is wrong with it.
    SettlingVersion unsettled;
    FileStamp unsettledStamp;
    std::string unsettledProblem;
    /// The version a read found settled and left to the saver to judge; reads do not look at it again.
    std::optional<FileStamp> handedOver;
    /// The copy this instance kept aside while its writer may still be at work, and its versions since.
    struct KeptAsWritten {
        std::string path;
        SettlingVersion writing;
    };
    std::optional<KeptAsWritten> keptAsWritten;
    /// What made the file unusable, since the last version whose values are in use.
    std::optional<Unreadable> unreadable;
    /// Whether this process holds the folder lock (during `save`).
    bool folderLocked = false;
    /// The last problem logged about a file left in place.
    std::string lastReported;
    /// Keys whose value of the wrong kind was logged, with that value's hash.
    std::map<std::string, std::size_t, std::less<>> wrongKinds;
};

std::filesystem::path FileUserDefaults::standardFile(std::optional<std::string_view> xdgConfigHome,
                                                     std::string_view home) {
    std::filesystem::path config;
    if (xdgConfigHome && !xdgConfigHome->empty() && xdgConfigHome->front() == '/') {
        config = std::filesystem::path(*xdgConfigHome);
    } else {
        config = std::filesystem::path(home) / ".config";
    }
    return config / folderName / fileName;
}

std::filesystem::path FileUserDefaults::standardFile() {
    const std::optional<std::string> home = UserFolders::home();
    if (!home) {
        throw Error("cannot find the home folder: HOME is not set and the user has no home folder");
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return standardFile(xdg ? std::optional<std::string_view>(xdg) : std::nullopt, *home);
}

FileUserDefaults::FileUserDefaults(std::filesystem::path file, Logger logger, Clock clock, Wait wait)
    : state_(std::make_unique<State>(std::move(file), std::move(logger), std::move(clock), std::move(wait))) {
    state_->saver = std::thread([state = state_.get()] { state->saveChanges(); });
}

FileUserDefaults::~FileUserDefaults() {
    state_->stop();
}

const std::filesystem::path& FileUserDefaults::file() const {
    return state_->file;
}

std::optional<FileUserDefaults::Unreadable> FileUserDefaults::readAtStart() {
    std::unique_lock atFile(state_->lock);
    state_->settle(atFile);
    return state_->unreadable;
}

std::optional<UserDefaults::Value> FileUserDefaults::objectForKey(std::string_view key) const {
    return state_->read(key, std::nullopt);
}

std::optional<UserDefaults::Value> FileUserDefaults::valueForReading(std::string_view key,
                                                                     Kind expected) const {
    return state_->read(key, expected);
}

void FileUserDefaults::set(std::string_view key, Value value) {
    state_->change(key, UserDefaultsJSON::of(value));
}

void FileUserDefaults::removeObjectForKey(std::string_view key) {
    state_->change(key, std::nullopt);
}

void FileUserDefaults::flush() {
    state_->flush();
}

} // namespace quorvel::platform
