#pragma once

#include "Platform/UserDefaults/UserDefaults.h"
#include "QuorvelCore/Support/Logger.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace quorvel::platform {

/// User defaults kept in one JSON object file, shared with other processes of the same user.
///
/// Every read first checks whether the file changed on disk (another process may have written it) and reloads
/// it then. Every change is written at once: the folder is created with mode 0700, the whole object is
/// written to the file's name with ".new" appended (mode 0600), flushed to disk and renamed over the file.
/// Writers of all processes take an advisory lock on the folder and reload before they change a value, so no
/// process's change is lost. A file that cannot be read as a JSON object is moved aside to the file's name
/// with ".corrupt" appended, logged, and the defaults start empty. A failed write is logged and the value
/// stays in memory.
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

    FileUserDefaults(std::filesystem::path file, Logger logger);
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
