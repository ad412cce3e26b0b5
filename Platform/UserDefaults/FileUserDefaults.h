#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quorvel::platform {

/// User defaults kept in one JSON object file, shared with other processes of the same user.
///
/// Every read first checks whether the file changed on disk (another process may have written it) and reloads
/// it then. Every change is written at once: the folder is created with mode 0700, the whole object is
/// written to a fresh file beside it (`FileIO::replaceWhole`, mode 0600), flushed to disk and renamed over
/// the file.
/// Writers of all processes take an advisory lock on the folder and reload before they change a value, so no
/// process's change is lost. A failed write is logged and the value stays in memory. A read never waits for
/// another thread at the file (a writer waiting for the folder lock or the disk): it answers from the
/// contents read last.
///
/// A file that does not parse as a JSON object may be half written (an editor that truncates, then writes).
/// No read waits for it: the values read before stay in use at once, and the file is judged only by a read at
/// least `retryPause` later that finds the same version (same inode, size, times and text). A regular file
/// judged unreadable is kept aside under a name of its own, "<file>.corrupt-<UTC time>" with "-2", "-3", ...
/// added when that is taken (made with link(), then the file is unlinked, so no kept copy is ever replaced);
/// it is logged, and the values read before stay in use until something is written. Only the newest
/// `keptCopies` copies stay; older ones are removed. A change saved while the file does not parse keeps it
/// aside first. A writer slower than the pause may still finish writing the kept copy: whenever the file is
/// missing, the newest kept copy goes back in place once it holds a JSON object (logged "user defaults file
/// put back"), in this run or in the next one. Anything else at the path (a symbolic link, a FIFO, a folder)
/// and a file that cannot be read are never moved: they are logged once and left in place.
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
    /// How long a version that does not parse stays unjudged.
    static constexpr std::chrono::milliseconds retryPause{100};
    /// How many copies kept aside stay.
    static constexpr std::size_t keptCopies = 5;

    /// `clock` empty: the steady clock.
    FileUserDefaults(std::filesystem::path file, Logger logger, Clock clock = {});
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    const std::filesystem::path& file() const;

    std::optional<Value> objectForKey(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void removeObjectForKey(std::string_view key) override;

protected:
    std::optional<Value> valueForReading(std::string_view key, Kind expected) const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel::platform
