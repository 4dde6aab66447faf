// Template bodies of the state read frame, instantiated by the sources of
// the scalar and the array reads.
#pragma once

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/stateread/ExprFuncGetState.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim::detail {

template <class R, class S, class D>
ExprFuncGetStateFrameT<R, S, D>::ExprFuncGetStateFrameT(const SrcRef& srcRef, const RefT<R>& type,
                                                        const std::vector<RefT<Expr>>& args, ErrorManager& errors)
    : ExprFuncT<R>(srcRef, type) {
    this->checkMinArgs(args, 2, errors);
    this->checkMaxArgs(args, 2, errors);
    if (args.size() > 0) _refNode = castNode(srcRef, args[0], errors);
    if (args.size() > 1) _refName = castString(srcRef, args[1], errors);
    init();
}

template <class R, class S, class D>
ExprFuncGetStateFrameT<R, S, D>::ExprFuncGetStateFrameT(const SrcRef& srcRef, const RefT<R>& type,
                                                        const NodeOperand& node, const NameOperand& name)
    : ExprFuncT<R>(srcRef, type), _refNode(node), _refName(name) {
    init();
}

template <class R, class S, class D>
void ExprFuncGetStateFrameT<R, S, D>::init() {
    this->connectOperand(_refNode);
    this->connectOperand(_refName);
    this->setModified(*this);
}

template <class R, class S, class D>
ExprFuncGetStateFrameT<R, S, D>::~ExprFuncGetStateFrameT() {
    // The slot holds this node's bare address.
    _connState.disconnect();
    releaseOperand(_refName);
    releaseOperand(_refNode);
}

template <class R, class S, class D>
RefT<Expr> ExprFuncGetStateFrameT<R, S, D>::newInstance(const Expr::Map& map) const {
    NameOperand name = copyOperandOf(_refName, map);
    NodeOperand node = copyOperandOf(_refNode, map);
    return RefT<Expr>(new D(this->getSrcRef(), node, name));
}

template <class R, class S, class D>
unsigned ExprFuncGetStateFrameT<R, S, D>::getNumArgs() const {
    return 2;
}

template <class R, class S, class D>
RefT<Expr> ExprFuncGetStateFrameT<R, S, D>::getArg(unsigned index) const {
    switch (index) {
        case 0: return RefT<Expr>(_refNode);
        case 1: return RefT<Expr>(_refName);
        default: return RefT<Expr>();
    }
}

template <class R, class S, class D>
template <class X>
S& ExprFuncGetStateFrameT<R, S, D>::follow(X& x) {
    Ko::Class* node = _refNode.getClass();
    Ko::Class* name = _refName.getClass();
    if (!node || !name) throwNoOperand(*this);
    // The pointer is only ever set to an S, and reads null once it is
    // destroyed: no type test on the way of every read.
    S* state = static_cast<S*>(_ptrState.getClass());
    // The operands' marks are read before they are solved.
    if (!state || static_cast<ExprT<TypePrimT<TypeIdNode>>*>(node)->isModified() ||
        static_cast<ExprT<TypePrimT<TypeIdString>>*>(name)->isModified())
        state = &resolve(x);
    return *state;
}

template <class R, class S, class D>
template <class X>
S& ExprFuncGetStateFrameT<R, S, D>::resolve(X& x) {
    _connState.disconnect();
    // Forgotten until the lookup succeeds: a failure is met again on the
    // next solve instead of leaving an unwatched state in place.
    _ptrState.reset();
    const RefT<Node> node(this->operand(_refNode).solve(x).get());
    if (!node) throw Error(this->getSrcRef(), Ko::getLocText(_ErrorNoNode));
    const std::string& name = this->operand(_refName).solve(x);
    const Node::States& states = node->getStates();
    const auto found = states.find(name.c_str());
    if (found == states.end()) throw Error(this->getSrcRef(), Ko::compose(Ko::getLocText(_ErrorNoId_1), name.c_str()));
    const RefT<State> held(found->second);
    const Type& type = held->getType();
    const Type& want = *S::Type::get();
    bool same = type.getId() == want.getId();
    if constexpr (std::is_same_v<R, TypeArray>) {
        // The element type is asked only of an array type.
        if (same) {
            const RefT<Type>& elem = static_cast<const TypeArray&>(type).getElemType();
            same = elem && elem->getId() == S::ElemType::Id;
        }
    }
    S* state = same ? dynamic_cast<S*>(held.get()) : nullptr;
    if (!state) throw ErrorTypeMismatch(this->getSrcRef(), RefT<Type>(const_cast<Type*>(&type)), want);
    _ptrState = state;
    _connState = static_cast<D*>(this)->connectTo(*state);
    return *state;
}

} // namespace Ko::Tesu::Sim::detail
