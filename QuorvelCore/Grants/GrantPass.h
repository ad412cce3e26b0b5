#pragma once

#include "QuorvelCore/Tools/ManagedApp.h"

#include <array>
#include <span>
#include <unordered_set>
#include <vector>

namespace quorvel {

/// The order in which the first-run flow asks for the apps' permissions.
struct GrantPass {
    /// calendar, reminders, contacts, location, mail, notes, shortcuts, maps, weather, messages.
    static const std::array<ManagedApp, 10>& askingOrder();

    /// The apps of `selected` whose permission needs a prompt (not in `promptless`), in asking order, each
    /// once.
    static std::vector<ManagedApp> plan(std::span<const ManagedApp> selected,
                                        const std::unordered_set<ManagedApp>& promptless);
};

} // namespace quorvel
