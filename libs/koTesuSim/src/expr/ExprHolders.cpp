// The operand holders' releases: deep graphs are released as a loop, not a
// recursion; holder shapes are instantiated at the end.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprHolders.h>
#include <koUtil/LocText.h>

#include "internal/ExprHoldersImpl.h"

#include <deque>

namespace Ko::Tesu::Sim {

namespace detail {

void releaseOperand(RefT<Expr>&& operand) noexcept {
    // While a release runs on this thread, the operands of the nodes it
    // deletes wait in its queue instead of being released from inside their
    // readers' destructors.
    static thread_local std::deque<RefT<Expr>>* queue = nullptr;
    if (queue) {
        queue->push_back(std::move(operand));
        return;
    }
    std::deque<RefT<Expr>> pending;
    queue = &pending;
    operand.reset();
    while (!pending.empty()) {
        RefT<Expr> next = std::move(pending.front());
        pending.pop_front();
        next.reset();
    }
    queue = nullptr;
}

void throwNoOperand(const Expr& node) { throw Error(node.getSrcRef(), Ko::getLocText(_ErrorNoOperand)); }

} // namespace detail

#define KO_TESU_SIM_INST0(R) template class Expr0T<R>;
#define KO_TESU_SIM_INST1(T) template class Expr1T<T, T>;
#define KO_TESU_SIM_INST2(T) template class Expr2T<T, T, T>;
#define KO_TESU_SIM_INST_OF_ARRAY(T) template class Expr1T<T, TypeArray>;
#define KO_TESU_SIM_INST_OF_TUPLE(T) template class Expr1T<T, TypeTuple>;
#define KO_TESU_SIM_INST_OF_STRUCT(T) template class Expr1T<T, TypeStruct>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INST0)
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INST1)
KO_TESU_SIM_FOR_EACH_SAME2(KO_TESU_SIM_INST2)
KO_TESU_SIM_FOR_EACH_OF_ARRAY(KO_TESU_SIM_INST_OF_ARRAY)
KO_TESU_SIM_FOR_EACH_OF_TUPLE(KO_TESU_SIM_INST_OF_TUPLE)
KO_TESU_SIM_FOR_EACH_OF_STRUCT(KO_TESU_SIM_INST_OF_STRUCT)
template class Expr2T<TypeArray, TypeArray, TypeArray>;
template class Expr2T<TypeArray, TypePrimT<TypeIdInt32>, TypeArray>;
#undef KO_TESU_SIM_INST0
#undef KO_TESU_SIM_INST1
#undef KO_TESU_SIM_INST2
#undef KO_TESU_SIM_INST_OF_ARRAY
#undef KO_TESU_SIM_INST_OF_TUPLE
#undef KO_TESU_SIM_INST_OF_STRUCT
template class Expr3T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdUInt32>,
                      TypePrimT<TypeIdUInt32>>;
template class Expr3T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdUInt32>,
                      TypePrimT<TypeIdUInt32>>;

} // namespace Ko::Tesu::Sim
