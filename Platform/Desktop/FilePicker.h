#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

/// The dialog in which the user hands the application one file. Main thread only.
class FilePicker {
public:
    struct Request {
        std::string title;
        /// The folder the dialog opens in; empty for the user's home.
        std::string folder;
        /// Name filters such as "Messages database (chat.db)"; empty for every file.
        std::vector<std::string> nameFilters;
    };

    virtual ~FilePicker() = default;
    /// The absolute path of the file chosen; nothing when the user cancelled.
    virtual std::optional<std::string> chooseFile(const Request& request) = 0;
};

} // namespace quorvel::platform
