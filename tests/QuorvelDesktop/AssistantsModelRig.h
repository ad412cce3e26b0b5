#pragma once

#include "DesktopFakes.h"

#include "Platform/MainQueue/ManualMainQueue.h"
#include "Platform/UserDefaults/InMemoryUserDefaults.h"
#include "QuorvelDesktop/Assistants/AssistantsStepModel.h"
#include "Support/TemporaryFolder.h"

#include <memory>

namespace quorvel::desktoptests {

/// The assistants model over a launcher whose home is a temporary folder and whose effects find the commands
/// a test names; setups run on `background` and answer on `queue` only when the test runs them.
struct AssistantsModelRig {
    AssistantsModelRig()
        : launcher(launcherInHome(effects, home.path()))
        , model(std::make_unique<AssistantsStepModel>(
              AssistantsStepModel::Parts{launcher, defaults, queue, background, {}})) {}

    testing::TemporaryFolder home;
    std::shared_ptr<FoundCommandsEffects> effects = std::make_shared<FoundCommandsEffects>();
    std::shared_ptr<platform::InMemoryUserDefaults> defaults =
        std::make_shared<platform::InMemoryUserDefaults>();
    platform::ManualMainQueue queue;
    ManualBackgroundWork background;
    std::shared_ptr<AssistantLauncher> launcher;
    std::unique_ptr<AssistantsStepModel> model;
};

} // namespace quorvel::desktoptests
