#pragma once

#include "Platform/Desktop/Clipboard.h"

namespace quorvel {

/// The system clipboard through `QClipboard`. A secret copy carries, beside its text, the MIME type
/// "x-kde-passwordManagerHint" with the value "secret", so clipboard managers keep no history of it. The copy
/// is never cleared on a timer. Callable from any thread: the clipboard is touched on the GUI thread only (a
/// copy from elsewhere is posted there and made in order with the work posted after it).
class QtClipboard final : public platform::Clipboard {
public:
    void copy(const std::string& text, Content content) override;
    std::optional<std::string> text() const override;

    /// From now on, text this application selects goes to the X selection (middle-click paste) without
    /// the invisible break marks that wrapped paths carry on screen (U+200B, U+2060). GUI thread.
    static void keepSelectionsFreeOfBreakMarks();
};

} // namespace quorvel
