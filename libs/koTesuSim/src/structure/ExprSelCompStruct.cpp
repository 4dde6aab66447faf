// Struct component selections of all 35 component type classes and their
// builders. The node classes are complete here: node components are tested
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
#include <koUtil/LocText.h>

#include "structure/ExprSelCompImpl.h"

namespace Ko::Tesu::Sim {

const char* const _ErrorNoComp_1 = "[Ko::Tesu::Sim::ErrorNoComp_1]Unknown component '%1'!";

#define KO_TESU_SIM_INSTANTIATE(T)                      \
    template class detail::ExprSelCompT<T, TypeStruct>; \
    template class ExprSelCompStructT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

namespace {
// The struct type of a struct-valued operand; empty for an empty operand or
// one without a type.
RefT<TypeStruct> structTypeOf(const RefT<ExprT<TypeStruct>>& operand) {
    Ko::Class* obj = operand.getClass();
    return obj ? RefT<TypeStruct>(static_cast<ExprT<TypeStruct>*>(obj)->getType()) : RefT<TypeStruct>();
}
} // namespace

RefT<Expr> newExprSelCompStruct(const SrcRef& srcRef, const RefT<ExprT<TypeStruct>>& operand, std::uint32_t index,
                                ErrorManager& errors) {
    const RefT<TypeStruct> type = structTypeOf(operand);
    if (!type) return RefT<Expr>();
    return detail::newSelComp<ExprSelCompStructT>(srcRef, *type, operand, index, [&] {
        errors.add(ErrorTypeMismatch(srcRef, RefT<Type>(type)));
        return RefT<Expr>();
    });
}

RefT<Expr> newExprSelCompStruct(const SrcRef& srcRef, const RefT<ExprT<TypeStruct>>& operand, const std::string& name,
                                ErrorManager& errors) {
    const RefT<TypeStruct> type = structTypeOf(operand);
    if (!type) return RefT<Expr>();
    const std::uint64_t index = type->getCompIndex(name);
    if (index < type->getNames().size()) return newExprSelCompStruct(srcRef, operand, std::uint32_t(index), errors);
    errors.add(ErrorTypeMismatch(srcRef, Ko::compose(Ko::getLocText(_ErrorNoComp_1), name)));
    return RefT<Expr>();
}

} // namespace Ko::Tesu::Sim
