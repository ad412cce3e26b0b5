#include "QuorvelApp/Shortcuts/ShortcutsService.h"

#include "QuorvelCore/Encoding/ResponseEncoding.h"
#include "QuorvelCore/Shortcuts/ShortcutsResponses.h"
#include "QuorvelCore/Support/UnicodeText.h"

#include <algorithm>

namespace quorvel {

ShortcutsService::ShortcutsService(std::shared_ptr<ShortcutsAdapter> adapter, std::optional<Instant> fixedNow)
    : adapter_(std::move(adapter))
    , fixedNow_(fixedNow) {}

std::string ShortcutsService::listJSON() {
    std::vector<ShortcutListing> shortcuts = adapter_->shortcuts();
    std::stable_sort(shortcuts.begin(), shortcuts.end(),
                     [](const ShortcutListing& a, const ShortcutListing& b) {
                         return unicode::compareText(a.name, b.name) < 0;
                     });
    return ResponseEncoding::encode(ShortcutsListResponse(std::move(shortcuts)), TimeZone::current());
}

std::string ShortcutsService::runJSON(const std::string& name, const std::optional<std::string>& input) {
    const std::optional<std::string> output = adapter_->run(name, input);
    const Instant ranAt = fixedNow_.value_or(currentInstant());
    return ResponseEncoding::encode(ShortcutRunResponse(name, ranAt, output), TimeZone::current());
}

} // namespace quorvel
