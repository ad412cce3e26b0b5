#include "QuorvelDesktop/Views/QmlActions.h"

namespace quorvel {

void QmlActions::run(const QString& name) const {
    if (const auto found = actions_.find(name); found != actions_.end() && found->second) {
        found->second();
    }
}

} // namespace quorvel
