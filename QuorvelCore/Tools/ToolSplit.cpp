#include "QuorvelCore/Tools/ToolSplit.h"

#include "QuorvelCore/Tools/ManagedApp.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

namespace quorvel {

ToolSplit ManagedApp::toolSplit() const {
    ToolSplit split;
    for (const ToolSpec& tool : ToolCatalog::toolsFor(*this)) {
        ++split.total;
        if (tool.readOnly) {
            ++split.reads;
        }
    }
    split.writes = split.total - split.reads;
    return split;
}

} // namespace quorvel
