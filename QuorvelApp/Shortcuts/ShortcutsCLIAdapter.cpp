// The shortcuts adapter over the system's `shortcuts` command-line tool.
#include "QuorvelApp/Shortcuts/ShortcutsCLIAdapter.h"

#include "Platform/Process/ProcessLaunchError.h"
#include "Platform/Process/ProcessRunner.h"
#include "Platform/System/FileIO.h"
#include "QuorvelCore/Shortcuts/ShortcutCatalog.h"
#include "QuorvelCore/Shortcuts/ShortcutsAccessError.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

/// White space and line breaks: the Unicode White_Space characters.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

/// Decodes the scalar at `i` of well-formed UTF-8 and its length.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xE0) {
        return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F)), 2};
    }
    if (lead < 0xF0) {
        return {
            static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F)),
            3};
    }
    return {static_cast<char32_t>(((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) |
                                  ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F)),
            4};
}

/// `text` (well-formed UTF-8) without white space and line breaks at either end.
std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [scalar, length] = scalarAt(text, begin);
        if (!isWhiteSpace(scalar)) {
            break;
        }
        begin += length;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto [scalar, length] = scalarAt(text, i);
        i += length;
        if (!isWhiteSpace(scalar)) {
            end = i;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

/// Writes `path` (in this run's own folder) with mode 0600 holding `contents`; false with errno set on any
/// failure.
bool writePrivateFile(const std::string& path, std::string_view contents) {
    try {
        platform::FileIO::replaceWhole(path, contents);
        return true;
    } catch (const platform::FileIOError& error) {
        errno = error.number();
        return false;
    }
}

/// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            contents.append(buffer, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            ::close(fd);
            if (count < 0) {
                return std::nullopt;
            }
            return contents;
        }
    }
}

/// A private folder (mode 0700, made by mkdtemp), removed with everything in it when this goes out of scope.
class RunFolder {
public:
    explicit RunFolder(std::string path)
        : path_(std::move(path)) {}
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

} // namespace

ShortcutsCLIAdapter::ShortcutsCLIAdapter()
    : ShortcutsCLIAdapter(Configuration{}) {}

ShortcutsCLIAdapter::ShortcutsCLIAdapter(Configuration configuration)
    : configuration_(std::move(configuration)) {}

std::string ShortcutsCLIAdapter::temporaryDirectory() const {
    if (configuration_.temporaryDirectory) {
        return *configuration_.temporaryDirectory;
    }
    const char* fromEnvironment = std::getenv("TMPDIR");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

std::vector<ShortcutListing> ShortcutsCLIAdapter::shortcuts() {
    const std::string output = execute({"list"}, configuration_.listTimeout, std::nullopt);
    std::vector<ShortcutListing> listings;
    std::size_t start = 0;
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        if (end > start) {
            listings.push_back(ShortcutListing{output.substr(start, end - start)});
        }
        start = end + 1;
    }
    return listings;
}

std::optional<std::string> ShortcutsCLIAdapter::run(const std::string& name,
                                                    const std::optional<std::string>& input) {
    std::vector<std::string> available;
    for (ShortcutListing& listing : shortcuts()) {
        available.push_back(std::move(listing.name));
    }
    if (!ShortcutCatalog::contains(name, available)) {
        throw ShortcutsAccessError::noSuchShortcut(name, std::move(available));
    }

    std::string pattern = temporaryDirectory() + "/quorvel-shortcut-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw ShortcutsAccessError::runFailed(
            name, std::string("the temporary folder could not be created: ") + std::strerror(errno));
    }
    const RunFolder folder(pattern);
    const std::string outputPath = folder.file("output");
    // The tool writes into a file that already exists, private to this user, rather than one made with its
    // umask.
    if (!writePrivateFile(outputPath, {})) {
        throw ShortcutsAccessError::runFailed(
            name, std::string("the temporary folder could not be created: ") + std::strerror(errno));
    }
    std::vector<std::string> arguments{"run", name, "--output-path", outputPath};
    if (input && !input->empty()) {
        const std::string inputPath = folder.file("input.txt");
        if (!writePrivateFile(inputPath, *input)) {
            throw ShortcutsAccessError::runFailed(name, "the input could not be written to disk");
        }
        arguments.push_back("--input-path");
        arguments.push_back(inputPath);
    }
    execute(arguments, configuration_.runTimeout, name);

    const std::optional<std::string> output = readFile(outputPath);
    if (!output || output->empty()) {
        return std::nullopt;
    }
    if (!unicode::isValidUtf8(*output)) {
        throw ShortcutsAccessError::outputNotText(name, static_cast<std::int64_t>(output->size()));
    }
    return output;
}

std::string ShortcutsCLIAdapter::execute(const std::vector<std::string>& arguments,
                                         std::chrono::milliseconds timeout,
                                         const std::optional<std::string>& failureName) const {
    const std::string& tool = configuration_.toolPath;
    if (::access(tool.c_str(), X_OK) != 0) {
        throw ShortcutsAccessError::toolMissing(tool);
    }
    const std::string name =
        failureName.value_or("shortcuts " + (arguments.empty() ? std::string() : arguments[0]));

    platform::ProcessRequest request;
    request.executable = tool;
    request.arguments = arguments;
    request.timeout = timeout;
    request.killGrace = configuration_.killGrace;
    platform::ProcessResult result;
    try {
        result = platform::ProcessRunner::run(request);
    } catch (const platform::ProcessLaunchError& error) {
        throw ShortcutsAccessError::runFailed(name, error.what());
    }

    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    if (result.stopped) {
        throw ShortcutsAccessError::timedOut(name, wholeSeconds);
    }
    if (result.succeeded()) {
        return unicode::repairedUtf8(result.standardOutput);
    }
    if (result.elapsed >= timeout) {
        throw ShortcutsAccessError::timedOut(name, wholeSeconds);
    }
    std::string reason = trimmed(unicode::repairedUtf8(result.standardError));
    if (reason.empty()) {
        reason = "the shortcuts tool exited with status " + std::to_string(result.terminationStatus());
    }
    throw ShortcutsAccessError::runFailed(name, std::move(reason));
}

std::optional<std::string> ShortcutsCLIAdapter::unreachable() const {
    if (::access(configuration_.toolPath.c_str(), X_OK) == 0) {
        return std::nullopt;
    }
    return ShortcutsAccessError::toolMissing(configuration_.toolPath).what();
}

} // namespace quorvel
