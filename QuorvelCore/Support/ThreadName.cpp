#include "QuorvelCore/Support/ThreadName.h"

#include <pthread.h>

namespace quorvel {

void setCurrentThreadName(std::string_view name) {
    const std::string cut = threadName(name);
    pthread_setname_np(pthread_self(), cut.c_str());
}

} // namespace quorvel
