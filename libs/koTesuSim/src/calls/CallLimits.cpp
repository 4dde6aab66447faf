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
struct CallCounts {
    std::uint32_t depth = 0;          //!< call nodes solving
    std::uint32_t levels = 0;         //!< the levels their bodies may nest
    std::uint64_t expansionNodes = 0; //!< made under the outermost call
};

namespace {

// The player's reader thread and the save threads evaluate at the same
// time: every thread counts its own calls.
thread_local CallCounts counts;

constexpr std::uint64_t MaxCount = std::uint64_t(1) << 62;

[[noreturn]] void throwDepth(const Expr& node) {
    throw ErrorCallLimit(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorCallDepth_1), MaxCallDepth));
}

} // namespace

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

CallGuard::CallGuard() noexcept : counts_(&counts) {
    if (counts_->depth++ == 0) counts_->expansionNodes = 0;
}

CallGuard::~CallGuard() {
    --counts_->depth;
    counts_->levels -= levels_;
}

void CallGuard::checkDepth(const Expr& node) const {
    if (counts_->depth > MaxCallDepth) throwDepth(node);
}

void CallGuard::enter(std::uint32_t bodyHeight, const Expr& node) {
    const std::uint64_t levels = std::uint64_t(bodyHeight) + 1;
    if (counts_->levels + levels > MaxCallLevels) throwDepth(node);
    counts_->levels += std::uint32_t(levels);
    levels_ += std::uint32_t(levels);
}

void CallGuard::countExpansion(std::uint64_t nodes, const Expr& node) {
    CallCounts& c = counts;
    if (nodes > MaxCallExpansionNodes - c.expansionNodes)
        throw ErrorCallLimit(node.getSrcRef(), Ko::compose(Ko::getLocText(_ErrorCallSize_1), MaxCallExpansionNodes));
    c.expansionNodes += nodes;
}

} // namespace detail
} // namespace Ko::Tesu::Sim
