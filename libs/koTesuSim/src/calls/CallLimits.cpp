// Per-thread counts of nested calls and of the nodes their expansions make.
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koUtil/LocText.h>

#include "internal/CallLimits.h"

#include <unordered_map>
#include <vector>

namespace Ko::Tesu::Sim {

const char* const _ErrorNoFuncBody = "[Ko::Tesu::Sim::ErrorNoFuncBody]Function right hand side is missing!";
const char* const _ErrorCallDepth_1 = "[Ko::Tesu::Sim::ErrorCallDepth_1]Function calls nested deeper than %1!";
const char* const _ErrorCallSize_1 = "[Ko::Tesu::Sim::ErrorCallSize_1]Function call expansions larger than %1 nodes!";

ErrorCallLimit::ErrorCallLimit(const ErrorCallLimit& other) = default;
ErrorCallLimit::~ErrorCallLimit() = default;

namespace detail {

// The player's reader thread and the save threads evaluate at the same
// time: every thread counts its own calls.
[[gnu::tls_model("initial-exec")]] constinit thread_local CallCounts t_callCounts;

namespace {

constexpr std::uint64_t MaxCount = std::uint64_t(1) << 62;

} // namespace

void throwCallDepth(const Expr& node) {
    throw ErrorCallLimit(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorCallDepth_1), MaxCallDepth));
}

BodyShape measureBody(const Expr& body) {
    // Bodies may be thousands of levels high and share operands: a loop
    // over an explicit stack, each node measured once.
    std::unordered_map<const Expr*, BodyShape> done;
    struct Open {
        const Expr* node;
        unsigned next;
        BodyShape shape;
    };
    std::vector<Open> open;
    const auto start = [&](const Expr* node) -> const BodyShape* {
        if (auto it = done.find(node); it != done.end()) return &it->second;
        if (node->isPlaceholder()) return &done.emplace(node, BodyShape()).first->second;
        open.push_back({node, 0, BodyShape{1, 1}});
        return nullptr;
    };
    const BodyShape* result = start(&body);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.node->getNumArgs()) {
            const RefT<Expr> arg = top.node->getArg(top.next++);
            // The node holds its operands: the plain pointer stays valid.
            const Expr* child = static_cast<const Expr*>(arg.getClass());
            if (!child) continue;
            if (const BodyShape* shape = start(child)) {
                top.shape.height =
                    std::max(top.shape.height,
                             std::uint32_t(std::min<std::uint64_t>(std::uint64_t(shape->height) + 1, UINT32_MAX)));
                top.shape.nodes = std::min(top.shape.nodes + shape->nodes, MaxCount);
            }
            continue;
        }
        const Open finished = top;
        open.pop_back();
        const BodyShape& shape = done.emplace(finished.node, finished.shape).first->second;
        if (open.empty()) return shape;
        Open& parent = open.back();
        parent.shape.height = std::max(
            parent.shape.height, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(shape.height) + 1, UINT32_MAX)));
        parent.shape.nodes = std::min(parent.shape.nodes + shape.nodes, MaxCount);
    }
    return result ? *result : BodyShape();
}

void CallGuard::countExpansion(std::uint64_t nodes, const Expr& node) {
    CallCounts& c = t_callCounts;
    if (nodes > MaxCallExpansionNodes - c.expansionNodes)
        throw ErrorCallLimit(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorCallSize_1), MaxCallExpansionNodes));
    c.expansionNodes += nodes;
}

} // namespace detail
} // namespace Ko::Tesu::Sim
