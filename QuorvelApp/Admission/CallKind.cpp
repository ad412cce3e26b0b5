// The kinds of call whose answers are told apart, and the kind of each request.
#include "QuorvelApp/Admission/CallKind.h"

#include "MCP/Server/MethodName.h"
#include "QuorvelCore/Tools/ToolCatalog.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// The protocol's kinds come first, the catalogue's tools after them.
constexpr std::array<std::string_view, 5> methodKinds{mcp::MethodName::initialize, mcp::MethodName::ping,
                                                      mcp::MethodName::toolsList,
                                                      // A "tools/call" of a tool the catalogue does not have.
                                                      "tools/call (unknown tool)",
                                                      // Any other method.
                                                      "(other method)"};
// This is the index of the unknown-tool entry in methodKinds. `of` returns the number and `name`
// looks the label up by it, so the constant and the array order must change together.
constexpr std::uint32_t unknownTool = 3;
// It is the last index of methodKinds and also ends the loop in `of`, so a protocol method placed
// after it would never be matched.
constexpr std::uint32_t otherMethod = 4;

struct Table {
    // Tool names sorted, each with its kind.
    std::vector<std::pair<std::string_view, std::uint32_t>> tools;
    std::vector<std::string_view> names;
};

// The table is built on the first call and is read-only afterwards, so every lookup sees the same
// numbering. It stores views, so the catalogue's names must stay alive for as long as it is used.
const Table& table() {
    static const Table built = [] {
        Table made;
        made.names.assign(methodKinds.begin(), methodKinds.end());
        for (const ToolSpec& spec : ToolCatalog::all()) {
            // The size before the append is the index the name is about to get: with five method
            // kinds, the first tool becomes 5 and the next 6.
            const auto kind = static_cast<std::uint32_t>(made.names.size());
            made.names.emplace_back(spec.name);
            made.tools.emplace_back(spec.name, kind);
        }
        // The binary search in `of` needs this order. Only `tools` is sorted; `names` keeps its
        // order, because a kind is an index into it.
        std::ranges::sort(made.tools);
        return made;
    }();
    return built;
}

} // namespace

std::uint32_t CallKind::count() {
    return static_cast<std::uint32_t>(table().names.size());
}

std::uint32_t CallKind::of(const mcp::Request& request) {
    return of(request.method, request.params);
}

std::uint32_t CallKind::of(std::string_view method, const mcp::Value& params) {
    if (method == mcp::MethodName::toolsCall) {
        if (!params.is_object()) {
            return unknownTool;
        }
        const auto name = params.find("name");
        if (name == params.end() || !name->is_string()) {
            return unknownTool;
        }
        const std::string_view tool = name->get_ref<const std::string&>();
        const auto& tools = table().tools;
        const auto found =
            std::ranges::lower_bound(tools, tool, {}, &std::pair<std::string_view, std::uint32_t>::first);
        // The search gives the first name not less than `tool`, which may be a different one,
        // hence the equality test.
        return found != tools.end() && found->first == tool ? found->second : unknownTool;
    }
    for (std::uint32_t kind = 0; kind < otherMethod; ++kind) {
        // Skipping the unknown-tool label keeps a client that sends that very text as its method
        // in the other-method kind.
        if (kind != unknownTool && methodKinds[kind] == method) {
            return kind;
        }
    }
    return otherMethod;
}

std::string_view CallKind::name(std::uint32_t kind) {
    const auto& names = table().names;
    return kind < names.size() ? names[kind] : methodKinds[otherMethod];
}

} // namespace quorvel
