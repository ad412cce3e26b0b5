#pragma once

#include "QuorvelCore/AssistantIdentity/Assistant.h"
#include "QuorvelCore/Assistants/AssistantDetail.h"

#include <functional>
#include <string_view>
#include <vector>

namespace quorvel {

/// The pure rules of the assistants step and the Assistants pane: found and missing assistants, the short
/// state line of a card or row, and which set-up assistants open as an application.
namespace AssistantsStep {

struct Partition {
    std::vector<Assistant> found;
    std::vector<Assistant> missing;
    bool operator==(const Partition&) const = default;
};

/// Every assistant in catalogue order, asked of `installed` once each: found when it answers true, else
/// missing.
Partition partition(const std::function<bool(Assistant)>& installed);

/// The line under an assistant's name on its card and row.
std::string_view cardLine(const AssistantDetail::State& state);

/// The assistants of `assistants` that open as an application, in catalogue order, each once.
std::vector<Assistant> openable(const std::vector<Assistant>& assistants);

} // namespace AssistantsStep
} // namespace quorvel
