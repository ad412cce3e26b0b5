#pragma once

#include "Platform/Desktop/FilePicker.h"

namespace quorvel {

/// Qt's own file dialog (not the desktop's native one, which may need a session bus), modal.
class QtFilePicker final : public platform::FilePicker {
public:
    std::optional<std::string> chooseFile(const Request& request) override;
};

} // namespace quorvel
