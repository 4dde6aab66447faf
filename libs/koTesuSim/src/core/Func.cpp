// Functions of scripts: their type is derived from the parameters once.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/Expr.h>

namespace Ko::Tesu::Sim {

namespace {
std::vector<RefT<Type>> getParamTypes(const std::vector<RefT<Expr>>& params) {
    std::vector<RefT<Type>> types;
    types.reserve(params.size());
    for (const RefT<Expr>& param : params) types.push_back(param ? param->getType() : RefT<Type>());
    return types;
}
} // namespace

Func::Func(const SrcRef& srcRef, const RefT<Type>& resultType, const std::vector<RefT<Expr>>& params,
           const RefT<Expr>& body)
    : Class(srcRef), type_(new TypeFunc(srcRef, resultType, getParamTypes(params))), params_(params), body_(body) {}

Func::~Func() = default;

} // namespace Ko::Tesu::Sim
