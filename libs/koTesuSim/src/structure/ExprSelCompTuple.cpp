// Tuple component selections of all 35 component type classes and their
// builder. The node classes are complete here: node components are tested
// against their class.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/structure/ExprSelComp.h>

#include "internal/NewExprSelCompTuple.h"
#include "structure/ExprSelCompImpl.h"

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_INSTANTIATE(T)                     \
    template class detail::ExprSelCompT<T, TypeTuple>; \
    template class ExprSelCompTupleT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

RefT<Expr> newExprSelCompTuple(const SrcRef& srcRef, const RefT<Expr>& operand, std::uint32_t index,
                               ErrorManager& errors) {
    Ko::Class* obj = operand.getClass();
    if (!obj) return RefT<Expr>();
    const RefT<Type> type = static_cast<Expr*>(obj)->getType();
    // Tuple types only: a struct type, though of a class derived from the
    // tuple type, is refused like any other.
    if (!type || type->getId() != TypeIdTuple) return RefT<Expr>();
    const RefT<TypeTuple> tupleType(type);
    if (!tupleType) return RefT<Expr>();
    return detail::newSelComp<ExprSelCompTupleT>(srcRef, *tupleType, operand, index, [&] {
        errors.add(ErrorTypeMismatch(srcRef, TypeIdTuple));
        return RefT<Expr>();
    });
}

} // namespace Ko::Tesu::Sim
