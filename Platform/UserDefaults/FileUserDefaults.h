#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include <chrono>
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
/// process's change is lost. A failed write is logged and the value stays in memory.
///
/// A file that does not parse as a JSON object may be half written (an editor that truncates, then writes):
/// it is read again after a short pause, and judged only when it did not change meanwhile (same inode, size,
/// times and text); until then the values read before stay in use. A regular file judged unreadable is kept
/// aside under a name of its own, "<file>.corrupt-<UTC time>" with "-2", "-3", ... added when that is taken
/// (made with link(), then the file is unlinked, so no earlier kept copy is ever replaced); it is logged, and
/// the values read before stay in use until something is written. A writer slower than the pause may still
/// finish writing the kept file: while nothing has taken the file's place, a kept file that changed after it
/// was judged is linked back in place (logged "user defaults file put back") and read again. Anything else at
/// the path (a symbolic link, a FIFO, a folder) and a file that cannot be read are never moved: they are
/// logged once and left in place.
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

    /// Waits before a read that did not parse is tried again.
    using Pause = std::function<void()>;
    /// How long the standard pause waits.
    static constexpr std::chrono::milliseconds retryPause{100};

    /// `pause` empty: sleep for `retryPause`.
    FileUserDefaults(std::filesystem::path file, Logger logger, Pause pause = {});
    ~FileUserDefaults() override;
    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    const std::filesystem::path& file() const;

    std::optional<Value> objectForKey(std::string_view key) const override;
    void set(std::string_view key, Value value) override;
    void removeObjectForKey(std::string_view key) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel::platform
