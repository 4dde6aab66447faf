// The builder of state reads, for the script compiler inside the library.
#pragma once

#include <koTesuSim/expr/Expr.h>

#include <string>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

class Manager;
class Node;
class Type;

/// The read of the state `name` of `node`, declared of type `type`, over
/// constant operands: a scalar read for a primitive type, an array read for
/// an array of one. Nothing is looked up: an unknown name shows when the
/// read is solved. Empty without report for an empty type, node or name, or
/// an array type without element type; empty after reporting
/// ErrorTypeMismatch for any other type.
RefT<Expr> newExprFuncGetState(Manager& manager, const SrcRef& srcRef, const RefT<Type>& type, const RefT<Node>& node,
                               const std::string& name, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
