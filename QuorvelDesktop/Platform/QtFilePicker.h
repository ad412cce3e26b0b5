#pragma once

#include "Platform/Desktop/FilePicker.h"

namespace quorvel {

/// Qt's own file dialog (not the desktop's native one, which may need a session bus), modal, on the GUI
/// thread whoever calls; a caller elsewhere waits for the choice.
class QtFilePicker final : public platform::FilePicker {
public:
    std::optional<std::string> chooseFile(const Request& request) override;

private:
    static std::optional<std::string> chooseHere(const Request& request);
};

} // namespace quorvel
