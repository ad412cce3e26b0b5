#include "Platform/UserDefaults/FileUserDefaults.h"

#include "Platform/System/FileIO.h"
#include "Platform/System/FolderLock.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/DefaultsFileContents.h"
#include "Platform/UserDefaults/DefaultsSaver.h"
#include "Platform/UserDefaults/UnsavedDefaults.h"
#include "Platform/UserDefaults/UserDefaultsJSON.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace quorvel::platform {
namespace {

using Json = nlohmann::json;
using Look = DefaultsFileContents::Look;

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

/// `document` with `changes` applied; whether anything changed.
bool apply(const DefaultsChanges& changes, Json& document) {
    bool changedAny = false;
    for (const auto& [key, value] : changes) {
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

/// The keys of `changes`, joined with ", ".
std::string keysOf(const DefaultsChanges& changes) {
    std::string keys;
    for (const auto& [key, value] : changes) {
        keys += keys.empty() ? "" : ", ";
        keys += key;
    }
    return keys;
}

} // namespace

struct FileUserDefaults::State {
    State(std::filesystem::path file, Logger logger, Clock clock, Wait wait, WallClock wallClock)
        : file(std::move(file))
        , path(this->file.string())
        , folder(this->file.parent_path())
        , logger(std::move(logger))
        , clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); })
        // The pause of `settle`, which only the saver's final save ("quorvel.defs", this instance's own
        // thread) and `readAtStart` (before anything is served) run: no thread that serves the roads ever
        // waits here.
        , wait(wait ? std::move(wait)
                    : [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); })
        , contents(path, this->logger, retryPause, sizeLimit, this->clock, std::move(wallClock))
        , saver([this](const DefaultsChanges& changes, bool final) { return save(changes, final); }) {}

    /// The value under `key` in the latest contents with the changes not saved yet, checked against
    /// `expected` when given. While another thread is at the file (the saver, at another process's lock or
    /// the disk), the contents read last instead: a read never waits for it.
    std::optional<Value> read(std::string_view key, std::optional<Kind> expected) {
        std::unique_lock guard(lock, std::try_to_lock);
        if (!guard.owns_lock()) {
            if (const auto change = saver.waiting(key)) {
                return *change ? UserDefaultsJSON::valueOf(**change) : std::nullopt;
            }
            const std::shared_ptr<const Json> published = contents.published();
            const auto found = published->find(key);
            return found == published->end() ? std::nullopt : UserDefaultsJSON::valueOf(*found);
        }
        if (contents.refresh() == Look::updated) {
            // Changes that waited for the file to parse may land on it now.
            saver.retry();
        }
        const std::optional<std::optional<Json>> change = saver.waiting(key);
        const Json* stored = nullptr;
        if (change) {
            if (!*change) {
                return std::nullopt;
            }
            stored = &**change;
        } else {
            const auto found = contents.document().find(key);
            if (found == contents.document().end()) {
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

    /// Looks until the file is no longer being written, waiting `retryPause` between looks, at most
    /// `settleLimit` in all; a version still being written then is judged as it stands. `atFile` holds
    /// `lock`; reads may take it between the waits.
    Look settle(std::unique_lock<std::mutex>& atFile) {
        const auto start = clock();
        Look look = contents.refresh();
        for (auto waited = std::chrono::milliseconds(0);
             contents.beingWritten() && waited < settleLimit && clock() - start < settleLimit;
             waited += retryPause) {
            atFile.unlock();
            wait(retryPause);
            atFile.lock();
            look = contents.refresh();
        }
        contents.judgeNow();
        return look;
    }

    /// The saver's work: writes `changes` onto the file's latest text, only when that parses. A final save
    /// waits while the file is being written and keeps the changes beside a file that still does not parse.
    DefaultsSaver::Outcome save(const DefaultsChanges& changes, bool final) {
        std::unique_lock atFile(lock);
        try {
            if (final) {
                settle(atFile);
            } else if (contents.refresh() == Look::unreadable) {
                reportWaiting(changes);
                return DefaultsSaver::Outcome::fileUnreadable;
            }
            ensureFolder(folder);
            FolderLock folderLock(folder);
            if (contents.refresh() == Look::unreadable) {
                if (final) {
                    keepBeside(changes);
                } else {
                    reportWaiting(changes);
                }
                return DefaultsSaver::Outcome::fileUnreadable;
            }
            waitingReported = false;
            failureReported.reset();
            keptBeside.reset();
            Json next = contents.document();
            if (apply(changes, next)) {
                FileIO::replaceWhole(path, next.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                     {.durability = FileIO::Durability::flushed});
                contents.wrote(std::move(next));
            }
            return DefaultsSaver::Outcome::written;
        } catch (const std::exception& error) {
            // The same failure again (a flush right after a change tries the same save once more) is not
            // news: logged once until a save writes.
            if (failureReported != error.what()) {
                failureReported = error.what();
                logger.error("user defaults not saved", {{"path", path}, {"error", error.what()}});
            }
            return DefaultsSaver::Outcome::failed;
        }
    }

    /// Logs, once until a save writes, that changes wait for the file to parse.
    void reportWaiting(const DefaultsChanges& changes) {
        if (!waitingReported) {
            waitingReported = true;
            logger.info("user defaults changes wait until the file parses",
                        {{"path", path}, {"keys", keysOf(changes)}});
        }
    }

    /// A quit with the file still unparseable: the changes go beside it, the file stays as it is.
    void keepBeside(const DefaultsChanges& changes) {
        // Every flush of a quit ends in a final save: changes the side file already holds are kept once.
        if (keptBeside == changes && std::filesystem::exists(UnsavedDefaults::pathFor(path))) {
            return;
        }
        UnsavedDefaults::keep(path, changes);
        keptBeside = changes;
        logger.error("user defaults changes kept beside the file, which does not parse",
                     {{"path", path},
                      {"unsaved", UnsavedDefaults::pathFor(path)},
                      {"keys", keysOf(changes)},
                      {"error", contents.problem().value_or("")}});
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

    const std::filesystem::path file;
    const std::string path;
    const std::filesystem::path folder;
    const Logger logger;
    const Clock clock;
    const Wait wait;

    /// Held by the thread at the file: a read looking at it, the saver, the start. Guards everything below
    /// but the saver and `contents.published()`.
    std::mutex lock;
    DefaultsFileContents contents;
    /// Whether the wait of the changes for the file to parse was logged since the last save that wrote.
    bool waitingReported = false;
    /// The failure of a save logged since the last save that wrote.
    std::optional<std::string> failureReported;
    /// The changes last kept beside the file since the last save that wrote.
    std::optional<DefaultsChanges> keptBeside;
    /// Keys whose value of the wrong kind was logged, with that value's hash.
    std::map<std::string, std::size_t, std::less<>> wrongKinds;
    /// Made last, so that its thread finds everything above made; stopped before anything is destroyed.
    DefaultsSaver saver;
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

FileUserDefaults::FileUserDefaults(std::filesystem::path file, Logger logger, Clock clock, Wait wait,
                                   WallClock wallClock)
    : state_(std::make_unique<State>(std::move(file), std::move(logger), std::move(clock), std::move(wait),
                                     std::move(wallClock))) {}

FileUserDefaults::~FileUserDefaults() {
    state_->saver.stop();
}

const std::filesystem::path& FileUserDefaults::file() const {
    return state_->file;
}

std::optional<FileUserDefaults::Unreadable> FileUserDefaults::readAtStart() {
    std::unique_lock atFile(state_->lock);
    state_->settle(atFile);
    const std::optional<std::string>& problem = state_->contents.problem();
    return problem ? std::optional<Unreadable>(Unreadable{*problem, state_->contents.problemInWords()})
                   : std::nullopt;
}

std::optional<UserDefaults::Value> FileUserDefaults::objectForKey(std::string_view key) const {
    return state_->read(key, std::nullopt);
}

std::optional<UserDefaults::Value> FileUserDefaults::valueForReading(std::string_view key,
                                                                     Kind expected) const {
    return state_->read(key, expected);
}

void FileUserDefaults::set(std::string_view key, Value value) {
    state_->saver.change(key, UserDefaultsJSON::of(value));
}

void FileUserDefaults::removeObjectForKey(std::string_view key) {
    state_->saver.change(key, std::nullopt);
}

void FileUserDefaults::flush() {
    state_->saver.flush();
}

} // namespace quorvel::platform
