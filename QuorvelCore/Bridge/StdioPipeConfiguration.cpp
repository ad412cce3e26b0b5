#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include "QuorvelCore/Bridge/AppLaunch.h"

#include <utility>

namespace quorvel {

StdioPipeConfiguration StdioPipeConfiguration::standard(std::string socketPath, const AppLaunch& launch) {
    return StdioPipeConfiguration{
        .socketPath = std::move(socketPath),
        .connectBudget = 20.0,
        .answerBound = 20.0,
        .retryDelay = 0.25,
        .maximumRetryDelay = 2.0,
        .maximumSilentDeaths = 3,
        .appExecutable = launch.executable,
        .startCommand = launch.command(),
        .logFile = launch.logFile,
    };
}

} // namespace quorvel
