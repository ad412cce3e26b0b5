/*
 * Gives a test a directory of its own for as long as one object lives. Paths from path(), file()
 * and write() point into that directory, so they go stale once the object is destroyed. Failures
 * to create, write or read throw std::runtime_error, while a failure to delete is dropped.
 */
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace quorvel::testing {

/// A private folder (mode 0700) made with mkdtemp, removed with its contents at destruction.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated
        // buffer rather than the string's constant data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        }
        path_ = buffer.data();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the test program.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would share path_, and whichever object died first would delete the other's folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / name; }

    std::filesystem::path write(std::string_view name, std::string_view contents) const {
        const std::filesystem::path target = file(name);
        std::ofstream stream(target, std::ios::binary | std::ios::trunc);
        stream << contents;
        if (!stream) {
            throw std::runtime_error("cannot write " + target.string());
        }
        return target;
    }

    /// The file's whole contents.
    static std::string read(const std::filesystem::path& target) {
        std::ifstream stream(target, std::ios::binary);
        if (!stream) {
            throw std::runtime_error("cannot read " + target.string());
        }
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
};

} // namespace quorvel::testing
