// The constant of a node as one node class. ExprConst.cpp instantiates it for
// Node; the source of every other node class instantiates its own beside the
// class, where the class is complete (the node is cast to it).
#pragma once

#include <koTesuSim/core/TypePrimT.h>
#include <koTesuSim/expr/ExprConst.h>

namespace Ko::Tesu::Sim::detail {

/// The constant of kind N (22 to 30) designating `node`; a node of another
/// class than its kind tells leaves the pointer empty.
template <unsigned N>
RefT<Expr> newNodeConst(const SrcRef& srcRef, const RefT<Node>& node) {
    using Value = typename TypePrimT<N>::Value;
    return RefT<Expr>(new ExprConstT<TypePrimT<N>>(srcRef, Value(node)));
}

// Each in one source only: a second explicit instantiation fails once a
// unity batch joins the two.
#define KO_TESU_SIM_EXTERN(N) extern template RefT<Expr> newNodeConst<N>(const SrcRef&, const RefT<Node>&);
KO_TESU_SIM_FOR_EACH_NODE_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim::detail
