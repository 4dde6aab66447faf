// State factories: the states that a project declares, made from a type and
// an optional initial-value expression, as the project compiler needs them.
#pragma once

#include <koTesuSim/core/State.h>
#include <koTesuSim/core/TypeId.h>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

class Node;
class Type;

/// A new state of `type` named `name` in `node`, which owns it from then on
/// (the reference returned may be dropped). Empty, without report, for an
/// empty type and for an array type without element type; an array type
/// gives the array state of its element type (newStateArray). A tuple, struct
/// or function type is reported as not accepted (with the type's detailed
/// text, at the node's own source reference) and gives no state. Otherwise
/// as the factory of the type's id (below). Nothing is thrown.
RefT<State> newState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, const RefT<Type>& type,
                     const RefT<Expr>& expression, ErrorManager& errors);

/// A new scalar state of type id 0 to 30 in `node`. Its first value is that
/// of `expression` cast to the state's type and evaluated once at the
/// current step of the manager of the node's project; without a usable
/// expression (none, or one that the cast refused and reported) it is false,
/// zero, empty, the identity rotation or the identity matrix. Id 35 (no
/// type) gives no state and no report; 31 to 34 are reported as not
/// accepted. Errors of the cast, the evaluation and the state (a name
/// already used in the node) go to `errors`; then no state is made.
RefT<State> newState(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, TypeId id,
                     const RefT<Expr>& expression, ErrorManager& errors);

/// A new array state of element type id 0 to 30 (but port drivers, 28) in
/// `node`. Its first elements are those of `expression` when it has exactly
/// the array type of the state (nothing is converted) and evaluates at the
/// current step; without a usable expression it starts with none. Id 35
/// gives no state and no report; 28 and 31 to 34 are reported as not
/// accepted. Errors go to `errors` as with newState.
RefT<State> newStateArray(const SrcRef& srcRef, Node& node, const char* name, bool readOnly, TypeId elementId,
                          const RefT<Expr>& expression, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
