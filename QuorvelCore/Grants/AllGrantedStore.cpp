#include "QuorvelCore/Grants/AllGrantedStore.h"

namespace quorvel {

bool AllGrantedStore::isEnabled(ManagedApp) const {
    return true;
}

} // namespace quorvel
