#pragma once

#include "QuorvelCore/Grants/GrantStore.h"

namespace quorvel {

/// Every app switched on (fixture runs).
class AllGrantedStore final : public GrantStore {
public:
    bool isEnabled(ManagedApp app) const override;
};

} // namespace quorvel
