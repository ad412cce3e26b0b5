#include "Platform/UserDefaults/FileUserDefaults.h"

#include "Platform/System/FileIO.h"
#include "Platform/System/FileStamp.h"
#include "Platform/System/FolderLock.h"
#include "Platform/System/UserFolders.h"
#include "Platform/UserDefaults/UserDefaultsJSON.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

} // namespace

struct FileUserDefaults::State {
    State(std::filesystem::path file, Logger logger, Pause pause)
        : file(std::move(file))
        , path(this->file.string())
        , folder(this->file.parent_path())
        , logger(std::move(logger))
        , pause(pause ? std::move(pause) : [] { std::this_thread::sleep_for(retryPause); }) {}

    /// Makes `document` the file's contents when the file changed since it was last read or written.
    void refresh() {
        if (lastKept) {
            putBackIfWrittenLater();
        }
        // The text that last failed to parse, and what was wrong with it.
        std::optional<StampedText> failed;
        std::string problem;
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            std::optional<StampedText> contents;
            try {
                const FileStamp current = FileStamp::at(path);
                if ((loaded && current == *loaded) || (judged && current == *judged)) {
                    return;
                }
                if (!current.exists) {
                    adopt(Json::object(), current);
                    return;
                }
                contents = readStamped(path);
                if (!contents) {
                    continue;
                }
                if (loaded && contents->stamp == *loaded) {
                    return;
                }
                Json parsed = Json::parse(contents->text);
                if (parsed.is_object()) {
                    adopt(std::move(parsed), contents->stamp);
                    return;
                }
                problem = std::string("not a JSON object but ") + parsed.type_name();
            } catch (const Json::exception& error) {
                problem = jsonParserMessage(error);
            } catch (const std::exception& error) {
                // Not readable at all (no permission, not a regular file): left in place until it changes.
                judged = FileStamp::at(path, std::nothrow);
                reportOnce(error.what());
                return;
            }
            if (failed && failed->stamp == contents->stamp && failed->text == contents->text) {
                judge(contents->stamp, problem);
                return;
            }
            failed = std::move(contents);
            pause();
        }
        // The file kept changing: the values read before stay in use until it settles.
        reportOnce(problem);
    }

    void adopt(Json parsed, const FileStamp& stamp) {
        document = std::move(parsed);
        loaded = stamp;
        judged.reset();
        lastReported.clear();
    }

    /// A file that stayed unreadable: a regular file is kept aside, anything else left in place. The values
    /// read before stay in use either way.
    void judge(const FileStamp& stamp, const std::string& problem) {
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
            if (FileStamp::of(info) != stamp) {
                return;
            }
            kept = linkAside();
            if (::unlink(path.c_str()) != 0) {
                const int number = errno;
                ::unlink(kept.c_str());
                throw FileIOError("cannot move aside", path, number);
            }
            if (stillWritten(kept, stamp)) {
                // A writer was still at work: its file goes back in place and is read again.
                if (::link(kept.c_str(), path.c_str()) == 0) {
                    ::unlink(kept.c_str());
                }
                return;
            }
            lastKept = KeptFile{kept, stamp};
        } catch (const std::exception& error) {
            judged = stamp;
            reportOnce(problem + "; " + error.what());
            return;
        }
        logger.error("user defaults file unreadable", {{"path", path}, {"error", problem}, {"kept", kept}});
        lastReported.clear();
        loaded = FileStamp{};
        judged.reset();
    }

    /// A writer that still held the kept file open may finish writing it after it was judged: while nothing
    /// took the file's place, a kept file that changed since goes back in place and is read again.
    void putBackIfWrittenLater() {
        try {
            struct stat info {};
            if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) {
                // Something took the file's place: the kept file stays kept.
                lastKept.reset();
                return;
            }
            if (!stillWritten(lastKept->name, lastKept->stamp)) {
                return;
            }
            std::optional<FolderLock> ownLock;
            if (!folderLocked) {
                ownLock.emplace(folder);
            }
            if (::link(lastKept->name.c_str(), path.c_str()) == 0) {
                ::unlink(lastKept->name.c_str());
                logger.info("user defaults file put back", {{"path", path}, {"from", lastKept->name}});
            }
        } catch (const std::exception&) {
            // The kept file stays kept.
        }
        lastKept.reset();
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
            logger.error("user defaults file unreadable", {{"path", path}, {"error", problem}});
        }
    }

    /// Applies `change` to the latest contents and writes them; `change` returns whether anything changed.
    /// When writing fails the change is kept in memory and logged; the next change writes the whole object.
    template <typename Change> void save(Change change) {
        bool applied = false;
        try {
            ensureFolder(folder);
            FolderLock lock(folder);
            folderLocked = true;
            struct Unlocked {
                bool& flag;
                ~Unlocked() { flag = false; }
            } unlocked{folderLocked};
            refresh();
            applied = true;
            if (!change(document)) {
                return;
            }
            FileIO::replaceWhole(path, document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                                 {.durability = FileIO::Durability::flushed});
            loaded = FileStamp::at(path);
        } catch (const std::exception& error) {
            if (!applied) {
                // Bring `document` and its stamp up to date first, so the next read keeps the change.
                refresh();
                change(document);
            }
            logger.error("user defaults not saved", {{"path", path}, {"error", error.what()}});
        }
    }

    static constexpr int kReadAttempts = 5;
    static constexpr int kKeptNamesPerSecond = 1000;

    const std::filesystem::path file;
    const std::string path;
    const std::filesystem::path folder;
    const Logger logger;
    const Pause pause;

    std::mutex lock;
    Json document = Json::object();
    /// The version of the file `document` holds; nothing before the first read.
    std::optional<FileStamp> loaded;
    /// A version of the file judged unreadable and left in place; not read again until it changes.
    std::optional<FileStamp> judged;
    /// The file last kept aside, while nothing has taken its place.
    struct KeptFile {
        std::string name;
        FileStamp stamp;
    };
    std::optional<KeptFile> lastKept;
    /// Whether this process holds the folder lock (during `save`).
    bool folderLocked = false;
    /// The last problem logged about a file left in place.
    std::string lastReported;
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

FileUserDefaults::FileUserDefaults(std::filesystem::path file, Logger logger, Pause pause)
    : state_(std::make_unique<State>(std::move(file), std::move(logger), std::move(pause))) {}

FileUserDefaults::~FileUserDefaults() = default;

const std::filesystem::path& FileUserDefaults::file() const {
    return state_->file;
}

std::optional<UserDefaults::Value> FileUserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard guard(state_->lock);
    state_->refresh();
    const auto found = state_->document.find(key);
    if (found == state_->document.end()) {
        return std::nullopt;
    }
    return UserDefaultsJSON::valueOf(*found);
}

void FileUserDefaults::set(std::string_view key, Value value) {
    std::lock_guard guard(state_->lock);
    Json json = UserDefaultsJSON::of(value);
    state_->save([&](Json& document) {
        Json& slot = document[std::string(key)];
        if (slot == json) {
            return false;
        }
        slot = std::move(json);
        return true;
    });
}

void FileUserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard guard(state_->lock);
    state_->save([&](Json& document) { return document.erase(std::string(key)) > 0; });
}

} // namespace quorvel::platform
