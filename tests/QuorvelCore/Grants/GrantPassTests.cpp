// The order in which the first run asks for the apps' permissions.
#include "QuorvelCore/Grants/GrantPass.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Apps = std::vector<ManagedApp>;

TEST(GrantPass, AskingOrder) {
    EXPECT_EQ(Apps(GrantPass::askingOrder().begin(), GrantPass::askingOrder().end()),
              (Apps{ManagedApp::calendar, ManagedApp::reminders, ManagedApp::contacts, ManagedApp::location,
                    ManagedApp::mail, ManagedApp::notes, ManagedApp::shortcuts, ManagedApp::maps,
                    ManagedApp::weather, ManagedApp::messages}));
}

TEST(GrantPass, PlanKeepsSelectedAppsThatNeedAPromptInAskingOrderOnce) {
    struct Case {
        Apps selected;
        std::unordered_set<ManagedApp> promptless;
        Apps planned;
    };
    const std::vector<Case> cases = {
        {{ManagedApp::messages, ManagedApp::calendar, ManagedApp::maps},
         {ManagedApp::maps},
         {ManagedApp::calendar, ManagedApp::messages}},
        {{ManagedApp::notes, ManagedApp::location, ManagedApp::notes, ManagedApp::location},
         {},
         {ManagedApp::location, ManagedApp::notes}},
        {{}, {}, {}},
        {{ManagedApp::maps, ManagedApp::weather}, {ManagedApp::maps, ManagedApp::weather}, {}},
        {{ManagedApp::mail}, {ManagedApp::calendar}, {ManagedApp::mail}},
        {Apps(ManagedApp::allCases().begin(), ManagedApp::allCases().end()),
         {},
         Apps(GrantPass::askingOrder().begin(), GrantPass::askingOrder().end())},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(GrantPass::plan(cases[i].selected, cases[i].promptless), cases[i].planned) << "case " << i;
    }
}

} // namespace
} // namespace quorvel
