#include "QuorvelCore/Bridge/StdioPipeConfiguration.h"

#include <utility>

namespace quorvel {

StdioPipeConfiguration StdioPipeConfiguration::standard(std::string socketPath) {
    return StdioPipeConfiguration{
        .socketPath = std::move(socketPath),
        .connectBudget = 20.0,
        .retryDelay = 0.25,
        .maximumRetryDelay = 2.0,
        .maximumSilentDeaths = 3,
    };
}

} // namespace quorvel
