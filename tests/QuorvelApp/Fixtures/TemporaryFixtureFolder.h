/*
 * Gives a test its own folder on disk for fixture files, laid out as one subfolder for each app.
 * The constructor makes the folder, the write methods fill it, and the destructor removes it, so
 * the paths handed out are valid only while the object lives. Writing the same file again replaces
 * it.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace quorvel::testing {

/// A private fixtures folder (mkdtemp, mode 0700), removed with its contents at destruction.
class TemporaryFixtureFolder {
public:
    TemporaryFixtureFolder() {
        // mkdtemp overwrites the six X characters in place with a unique ending, so it needs a
        // writable copy that ends in a null character.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fixtures-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path_ = buffer.data();
    }
    ~TemporaryFixtureFolder() {
        // The overload that takes an error code reports a failed removal there and does not throw
        // for it, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Two copies would hold the same path, and the first to be destroyed would delete the folder
    // under the other.
    TemporaryFixtureFolder(const TemporaryFixtureFolder&) = delete;
    TemporaryFixtureFolder& operator=(const TemporaryFixtureFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// Writes `contents` to `app`/`file`, making the app's folder; returns the file's path.
    std::filesystem::path writeText(std::string_view app, std::string_view file,
                                    std::string_view contents) const {
        const std::filesystem::path folder = path_ / app;
        // Does nothing if the folder is already there, so an app can have several files or one
        // that is rewritten.
        std::filesystem::create_directories(folder);
        const std::filesystem::path target = folder / file;
        std::ofstream stream(target, std::ios::binary | std::ios::trunc);
        stream << contents;
        if (!stream) {
            throw std::runtime_error("cannot write " + target.string());
        }
        return target;
    }

    std::filesystem::path write(std::string_view app, std::string_view file,
                                const nlohmann::json& json) const {
        return writeText(app, file, json.dump(2));
    }

private:
    std::filesystem::path path_;
};

} // namespace quorvel::testing
