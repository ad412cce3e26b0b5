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
/// Every read first checks whether the file changed on disk (another process may have written it) and reloads
/// it then. A change never waits and never touches the file on the thread that makes it: it is kept in memory
/// at once (a read right after sees it) and handed to the instance's saver, a thread of its own
/// ("quorvel.defs"), which saves the changes waiting together: the folder is created with mode 0700, the
/// whole object is written to a fresh file beside it (`FileIO::replaceWhole`, mode 0600), flushed to disk
/// and renamed over the file. `flush` waits for the changes made before it; the end of the instance does too,
/// and joins the saver.
/// Writers of all processes take an advisory lock on the folder and reload before they apply their changes,
/// so no process's change is lost; for a key changed here, the change not yet saved wins over the file's
/// value. A failed write is logged and the values stay in memory. A read never writes and never waits: not
/// for another thread at the file (the saver waiting for the person's edit, the folder lock or the disk),
/// nor for the folder lock itself. It looks at the file (its status, and its text when that changed) and
/// answers from the changes not yet saved and the contents read last; a move the file needs (kept aside,
/// put back) is left to the saver, which a read wakes for it.
///
/// No look reads more than `sizeLimit` + 1 bytes of the file: a larger file, and one nested deeper than
/// `maxFileNestingDepth`, count as a file that does not parse, the problem naming the limit.
///
/// A file that does not parse as a JSON object may be half written (an editor that truncates, then writes).
/// No read waits for it: the values read before stay in use at once, and the file is judged only once a read
/// at least `retryPause` later finds the same version (same inode, size, times and text); the saver then
/// looks again and judges it (waiting for the folder lock, which the read never does). A regular file
/// judged unreadable is kept aside under a name of its own, "<file>.corrupt-<UTC time>" with "-2", "-3", ...
/// added when that is taken (made with link(), then the file is unlinked, so no kept copy is ever replaced);
/// it is logged, and the values read before stay in use until something is written. Only the newest
/// `keptCopies` copies stay; older ones are removed. A writer slower than the pause may still finish writing
/// the copy this instance kept aside: while the file stays missing, that copy goes back in place once it
/// holds a JSON object (logged "user defaults file put back"); once it has not changed for `writerGrace`, or
/// anything has taken the file's place, it stays kept. A read that finds it whole asks the saver to put it
/// back. No other kept copy ever goes back: a file removed
/// while Quorvel was stopped, or by the person, stays removed (that is how the settings are reset).
///
/// The saver waits while the file is being written (a version not judged yet, or a copy kept aside that may
/// still go back), so that the changes land on the person's finished text; after `settleLimit` they are saved
/// anyway, the text found then kept aside first. `readAtStart` waits the same way on its caller's thread and
/// says what was wrong with an unreadable file. Anything else at the path (a symbolic link, a FIFO, a
/// folder) and a file that cannot be read are never moved: they are logged once and left in place.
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
    /// Waits for that long: the saver, or the start, waiting for a file being written.
    using Wait = std::function<void(std::chrono::milliseconds)>;
    /// How long a version that does not parse stays unjudged; also the step of a wait.
    static constexpr std::chrono::milliseconds retryPause{100};
    /// How long a copy kept aside may stay unchanged before its writer is taken to have finished.
    static constexpr std::chrono::milliseconds writerGrace{1000};
    /// The longest a save or the start waits for the file to be written.
    static constexpr std::chrono::milliseconds settleLimit{5000};
    /// How many copies kept aside stay.
    static constexpr std::size_t keptCopies = 5;
    /// The largest file read, far above any real one: a larger one is unreadable, as one that does not parse.
    static constexpr std::size_t sizeLimit = std::size_t{4} << 20;

    /// What made the file unusable: the parser's sentence (with its line and column) or the system's, and
    /// the kept copy's path when it was kept aside (otherwise it was left in place).
    struct Unreadable {
        std::string problem;
        std::optional<std::string> kept;
        bool operator==(const Unreadable&) const = default;
    };

    /// Starts the saver. `clock` empty: the steady clock; `wait` empty: sleeping.
    FileUserDefaults(std::filesystem::path file, Logger logger, Clock clock = {}, Wait wait = {});
    /// Waits for the changes not saved yet, then joins the saver.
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
    /// Waits for the saver: the changes made and the looks at the file asked for before the call (up to
    /// `settleLimit` for a file being written, and for the folder lock and the disk). Not for the threads
    /// that serve.
    void flush() override;

protected:
    std::optional<Value> valueForReading(std::string_view key, Kind expected) const override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quorvel::platform
