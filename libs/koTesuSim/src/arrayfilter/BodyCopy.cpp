// The body copies of the looping nodes.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koUtil/LocText.h>

#include "internal/BodyCopy.h"

#include <algorithm>

namespace Ko::Tesu::Sim::detail {

// Expands the function's body inline: a copy in which each parameter is replaced by the argument
// at its position. `height` is written only on success, so a caller must not read it after a
// throw.
RefT<Expr> BodyCopy::copy(const Expr& owner, const Func* func, const std::vector<RefT<Expr>>& args,
                          const Type& resultType, bool (*isResult)(Ko::Class*), std::uint32_t& height) {
    if (!func) throw Error(owner.getSrcRef(), Ko::getLocText(_ErrorNoFunc));
    const RefT<Expr>& body = func->getBody();
    if (!body) throw Error(owner.getSrcRef(), Ko::getLocText(_ErrorNoFuncBody));
    const std::vector<RefT<Expr>>& params = func->getParams();
    Expr::Map map;
    // A parameter without an argument maps to a null reference, and surplus arguments are ignored.
    // With two parameters and one argument, the second maps to null.
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i]) map.emplace(params[i], i < args.size() ? args[i] : RefT<Expr>());
    const BodyShape shape = measureBody(*body);
    // Counted before the copy is made, so a refused expansion allocates no nodes.
    CallGuard::countExpansion(shape.nodes, owner);
    RefT<Expr> result = body->newInstance(map);
    if (!result.getClass()) throwNoOperand(owner);
    if (!isResult(result.getClass())) {
        // The type is taken first because the next line gives the node away, and the error still
        // needs it.
        const RefT<Type> resultCopyType = result->getType();
        releaseOperand(std::move(result));
        throw ErrorTypeMismatch(owner.getSrcRef(), resultCopyType, resultType);
    }
    height = shape.height;
    return result;
}

// Lengths 5, 3 and 4 give 3, and no arrays give 0.
std::uint32_t BodyCopy::shortest(const std::vector<Array>& arrays) noexcept {
    if (arrays.empty()) return 0;
    std::uint32_t n = arrays.front().getNum();
    for (const Array& a : arrays) n = std::min(n, a.getNum());
    return n;
}

} // namespace Ko::Tesu::Sim::detail
