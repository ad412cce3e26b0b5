#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

/// User defaults kept in one JSON object file, shared with other processes of the same user.
///
/// Every read first checks whether the file changed on disk (another process or the person may have written
/// it) and reloads it then (`DefaultsFileContents`). A change never waits and never touches the file on the
/// thread that makes it: it is kept in memory at once (a read right after sees it) and handed to the
/// instance's saver (`DefaultsSaver`, the thread "quorvel.defs"), which saves the changes waiting together:
/// the folder is created with mode 0700, the whole object is written to a fresh file beside it
/// (`FileIO::replaceWhole`, mode 0600), flushed to disk and renamed over the file. Writers of all processes
/// take an advisory lock on the folder and reload before they apply their changes, so no process's change is
/// lost; for a key changed here, the change not yet saved wins over the file's value. A failed write is
/// logged and the changes wait in memory for the next save.
///
/// A read never writes and never waits: not for another thread at the file (the saver, the folder lock or the
/// disk), nor for the folder lock itself. It looks at the file (its status, and its text when that changed)
/// and answers from the changes not yet saved and the contents read last.
///
/// Only a file that parses as a JSON object (or no file) is ever written: one that does not (perhaps the
/// person's edit, half done or with a mistake) is left exactly as it is, whatever is wrong with it, and the
/// values read before stay in use. The changes wait in memory and land on the person's text as soon as it
/// parses (a read that finds it so wakes the saver, as does every change). A flush, or the end of the
/// instance, waits while the file is being written (up to `settleLimit`); if it still does not parse then,
/// the changes waiting are kept beside it in "<file>.unsaved" (`UnsavedDefaults`) and logged, and the file is
/// left as it is. `readAtStart` waits the same way on its caller's thread and says what is wrong with a file
/// it cannot use.
///
/// A typed read that finds a value of another kind under its key logs the key, the kind expected and the
/// value, once for each distinct value.
///
/// Values: Booleans, integers, texts and lists of texts as themselves; bytes as {"data": base64}. Values of
/// other JSON kinds (an array holding anything but texts among them) are kept in the file but read as absent.
class FileUserDefaults final : public UserDefaults {
public:
    /// The folder of the application's defaults inside the configuration folder.
    static constexpr std::string_view folderName = "com.orvantide.quorvel";
    static constexpr std::string_view fileName = "defaults.json";

    /// "<config>/com.orvantide.quorvel/defaults.json", where <config> is `xdgConfigHome` when it is an
    /// absolute path, else `home` + "/.config".
    static std::filesystem::path standardFile(std::optional<std::string_view> xdgConfigHome,
                                              std::string_view home);
    /// The same from $XDG_CONFIG_HOME and $HOME (the password database's home folder when HOME is unset).
    static std::filesystem::path standardFile();

    /// The time that orders reads of a file that does not parse.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    /// Waits for that long: a flush, the end or the start, waiting for a file being written.
    using Wait = std::function<void(std::chrono::milliseconds)>;
    /// The time a file's modification time is compared with.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    /// How long a version that does not parse stays unjudged; also the step of a wait.
    static constexpr std::chrono::milliseconds retryPause{100};
    /// The longest a flush, the end or the start waits for the file to be written.
    static constexpr std::chrono::milliseconds settleLimit{5000};
    /// The largest file read, far above any real one: a larger one is unreadable, as one that does not parse.
    static constexpr std::size_t sizeLimit = std::size_t{4} << 20;

    /// What made the file unusable: the parser's sentence (with its line and column) or the system's, for
    /// the log, and the same for a person (`inWords`: the line and column of the first mistake, without the
    /// parser's message). The file is left in place.
    struct Unreadable {
        std::string problem;
        std::string inWords;
        bool operator==(const Unreadable&) const = default;
    };

    /// Starts the saver. `clock` empty: the steady clock; `wait` empty: sleeping; `wallClock` empty: the
    /// system clock.
    FileUserDefaults(std::filesystem::path file, Logger logger, Clock clock = {}, Wait wait = {},
                     WallClock wallClock = {});
    /// Saves the changes not saved yet as a flush does, then joins the saver.
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    const std::filesystem::path& file() const;

    /// Reads the file as a start does: waits (up to `settleLimit`) while it is being written, judges it, and
    /// gives what made it unusable, nothing when its values are in use (or there is no file). Not for the
    /// threads that serve.
    std::optional<Unreadable> readAtStart();

    std::optional<Value> objectForKey(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void removeObjectForKey(std::string_view key) override;
    /// Waits until the changes made before the call are written into the file, kept beside it because it
    /// does not parse, or their save failed (up to `settleLimit` for a file being written, and for the folder
    /// lock and the disk). Not for the threads that serve.
    void flush() override;

protected:
    std::optional<Value> valueForReading(std::string_view key, Kind expected) const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel::platform
