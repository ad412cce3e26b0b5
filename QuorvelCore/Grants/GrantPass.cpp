/*
 * Turns a selection of apps into the sequence of permission prompts by filtering one fixed order,
 * so the selection's own order has no effect.
 */
#include "QuorvelCore/Grants/GrantPass.h"

#include <algorithm>

namespace quorvel {

const std::array<ManagedApp, 10>& GrantPass::askingOrder() {
    static const std::array<ManagedApp, 10> order{
        ManagedApp::calendar, ManagedApp::reminders, ManagedApp::contacts,  ManagedApp::location,
        ManagedApp::mail,     ManagedApp::notes,     ManagedApp::shortcuts, ManagedApp::maps,
        ManagedApp::weather,  ManagedApp::messages};
    return order;
}

std::vector<ManagedApp> GrantPass::plan(std::span<const ManagedApp> selected,
                                        const std::unordered_set<ManagedApp>& promptless) {
    std::vector<ManagedApp> planned;
    // Walking the fixed order rather than `selected` also drops duplicates: {mail, calendar, mail}
    // with calendar promptless gives just {mail}.
    for (ManagedApp app : askingOrder()) {
        if (std::find(selected.begin(), selected.end(), app) != selected.end() && !promptless.contains(app)) {
            planned.push_back(app);
        }
    }
    return planned;
}

} // namespace quorvel
