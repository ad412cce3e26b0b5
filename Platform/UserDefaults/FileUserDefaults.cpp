#include "Platform/UserDefaults/FileUserDefaults.h"

#include "Platform/System/FileIO.h"
#include "QuorvelCore/Encoding/JsonParserMessage.h"
#include "QuorvelCore/Support/Error.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quorvel::platform {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kDataKey = "data";

// MARK: base64 (RFC 4648, padded)

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encoded(const UserDefaults::Bytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
        text += kAlphabet[(n >> 6) & 63];
        text += kAlphabet[n & 63];
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t n = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        text += kAlphabet[(n >> 18) & 63];
        text += kAlphabet[(n >> 12) & 63];
        text += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<UserDefaults::Bytes> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::array<int, 256> values;
    values.fill(-1);
    for (int index = 0; index < 64; ++index) {
        values[static_cast<unsigned char>(kAlphabet[index])] = index;
    }
    UserDefaults::Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=') {
            return std::nullopt;
        }
        std::uint32_t n = 0;
        for (int j = 0; j < 4 - padding; ++j) {
            const int value = values[static_cast<unsigned char>(text[i + j])];
            if (value < 0) {
                return std::nullopt;
            }
            n |= static_cast<std::uint32_t>(value) << (18 - 6 * j);
        }
        bytes.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) {
            bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        }
        if (padding < 1) {
            bytes.push_back(static_cast<std::uint8_t>(n));
        }
    }
    return bytes;
}

// MARK: values

Json jsonOf(const UserDefaults::Value& value) {
    return std::visit(
        [](const auto& held) -> Json {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, UserDefaults::Bytes>) {
                return Json::object({{std::string(kDataKey), base64Encoded(held)}});
            } else {
                return Json(held);
            }
        },
        value);
}

std::optional<UserDefaults::Value> valueOf(const Json& json) {
    if (json.is_boolean()) {
        return UserDefaults::Value(json.get<bool>());
    }
    if (json.is_number_integer()) {
        if (json.is_number_unsigned() &&
            json.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return UserDefaults::Value(json.get<std::int64_t>());
    }
    if (json.is_string()) {
        return UserDefaults::Value(json.get<std::string>());
    }
    if (json.is_array()) {
        UserDefaults::StringList list;
        list.reserve(json.size());
        for (const Json& element : json) {
            if (!element.is_string()) {
                return std::nullopt;
            }
            list.push_back(element.get<std::string>());
        }
        return UserDefaults::Value(std::move(list));
    }
    if (json.is_object() && json.size() == 1) {
        const auto data = json.find(kDataKey);
        if (data != json.end() && data->is_string()) {
            if (auto bytes = base64Decoded(data->get_ref<const std::string&>())) {
                return UserDefaults::Value(std::move(*bytes));
            }
        }
    }
    return std::nullopt;
}

// MARK: files

/// What identifies one version of the file on disk.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    static Stamp of(const struct stat& info) {
        return Stamp{true,
                     info.st_dev,
                     info.st_ino,
                     info.st_size,
                     info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec};
    }
    bool operator==(const Stamp&) const = default;
};

/// The file's stamp; a missing file gives a stamp that does not exist. Throws on any other failure.
Stamp stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Stamp{};
        }
        throw FileIOError("cannot inspect", path, errno);
    }
    return Stamp::of(info);
}

/// The file's stamp, or one that does not exist when it cannot be inspected.
Stamp stampOf(const std::string& path, std::nothrow_t) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? Stamp::of(info) : Stamp{};
}

/// The contents of a file with the stamp of what was read.
struct Contents {
    Stamp stamp;
    std::string text;
};

/// Reads the file whole; nothing when it does not exist. Throws on any other failure.
std::optional<Contents> readFile(const std::string& path) {
    Contents contents;
    struct stat info {};
    try {
        contents.text = FileIO::readWhole(path, info);
    } catch (const FileIOError& error) {
        // Only opening can fail with these.
        if (error.number() == ENOENT || error.number() == ENOTDIR) {
            return std::nullopt;
        }
        throw;
    }
    contents.stamp = Stamp::of(info);
    return contents;
}

/// Creates the missing folders of `folder` with mode 0700 and gives `folder` itself mode 0700.
void ensureFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw FileIOError("cannot create", partial.string(), errno);
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        throw FileIOError("cannot inspect", folder.string(), errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        throw FileIOError("cannot use", folder.string(), ENOTDIR);
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw FileIOError("cannot set the mode of", folder.string(), errno);
    }
}

/// An exclusive advisory lock on a folder, shared by every process that writes the defaults.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw FileIOError("cannot open", folder.string(), errno);
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int number = errno;
                ::close(fd_);
                throw FileIOError("cannot lock", folder.string(), number);
            }
        }
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    std::array<char, 16384> buffer;
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    throw Error("cannot find the home folder: HOME is not set and the user has no home folder");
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
        std::optional<Contents> failed;
        std::string problem;
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            std::optional<Contents> contents;
            try {
                const Stamp current = stampOf(path);
                if ((loaded && current == *loaded) || (judged && current == *judged)) {
                    return;
                }
                if (!current.exists) {
                    adopt(Json::object(), current);
                    return;
                }
                contents = readFile(path);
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
                judged = stampOf(path, std::nothrow);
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

    void adopt(Json parsed, const Stamp& stamp) {
        document = std::move(parsed);
        loaded = stamp;
        judged.reset();
        lastReported.clear();
    }

    /// A file that stayed unreadable: a regular file is kept aside, anything else left in place. The values
    /// read before stay in use either way.
    void judge(const Stamp& stamp, const std::string& problem) {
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
            if (Stamp::of(info) != stamp) {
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
        loaded = Stamp{};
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
    static bool stillWritten(const std::string& kept, const Stamp& stamp) {
        struct stat info {};
        if (::lstat(kept.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        const Stamp now = Stamp::of(info);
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
                                 FileIO::Durability::flushed);
            loaded = stampOf(path);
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
    std::optional<Stamp> loaded;
    /// A version of the file judged unreadable and left in place; not read again until it changes.
    std::optional<Stamp> judged;
    /// The file last kept aside, while nothing has taken its place.
    struct KeptFile {
        std::string name;
        Stamp stamp;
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
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return standardFile(xdg ? std::optional<std::string_view>(xdg) : std::nullopt, homeFolder());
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
    return valueOf(*found);
}

void FileUserDefaults::set(std::string_view key, Value value) {
    std::lock_guard guard(state_->lock);
    Json json = jsonOf(value);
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
