/*
 * Follows the focus item down from scope to nested scope until one offers no further item.
 */
#include "QuorvelDesktop/Views/FocusScopes.h"

namespace quorvel {

QQuickItem* FocusScopes::holder(QQuickItem* scope) {
    QQuickItem* at = scope;
    while (at != nullptr && at->isFocusScope() && at->scopedFocusItem() != nullptr) {
        at = at->scopedFocusItem();
    }
    return at == scope ? nullptr : at;
}

} // namespace quorvel
