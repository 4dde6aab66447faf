// The body copies of the looping nodes.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koUtil/LocText.h>

#include "arrayfilter/BodyCopy.h"

#include <algorithm>

namespace Ko::Tesu::Sim::detail {

void BodyCopy::make(BodySlot& slot, Expr& owner, const Func* func, const std::vector<RefT<Expr>>& args,
                    const Type& resultType, bool (*isResult)(Ko::Class*)) {
    if (!func) throw Error(owner.getSrcRef(), Ko::getLocText(_ErrorNoFunc));
    const RefT<Expr>& body = func->getBody();
    if (!body) throw Error(owner.getSrcRef(), Ko::getLocText(_ErrorNoFuncBody));
    const std::vector<RefT<Expr>>& params = func->getParams();
    Expr::Map map;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i]) map.emplace(params[i], i < args.size() ? args[i] : RefT<Expr>());
    const BodyShape shape = measureBody(*body);
    CallGuard::countExpansion(shape.nodes, owner);
    RefT<Expr> copy = body->newInstance(map);
    if (!copy.getClass()) throwNoOperand(owner);
    if (!isResult(copy.getClass())) {
        const RefT<Type> copyType = copy->getType();
        releaseOperand(std::move(copy));
        throw ErrorTypeMismatch(owner.getSrcRef(), copyType, resultType);
    }
    drop(slot, owner);
    slot.root = std::move(copy);
    slot.height = shape.height;
    owner.connect(*static_cast<Expr*>(slot.root.getClass()));
}

void BodyCopy::drop(BodySlot& slot, Expr& owner) noexcept {
    if (Ko::Class* obj = slot.root.getClass()) {
        owner.disconnectOne(*static_cast<Expr*>(obj));
        releaseOperand(std::move(slot.root));
    }
    slot.height = 0;
}

std::uint32_t BodyCopy::shortest(const std::vector<Array>& arrays) noexcept {
    if (arrays.empty()) return 0;
    std::uint32_t n = arrays.front().getNum();
    for (const Array& a : arrays) n = std::min(n, a.getNum());
    return n;
}

} // namespace Ko::Tesu::Sim::detail
