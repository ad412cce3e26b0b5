#pragma once

// The thread namer lives in QuorvelCore/Support/ThreadName.h; this name stays until the socket and HTTP
// servers include that header.
#include "QuorvelCore/Support/ThreadName.h"

namespace quorvel::platform {

using quorvel::setCurrentThreadName;

} // namespace quorvel::platform
