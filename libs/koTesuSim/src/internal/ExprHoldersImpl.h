// The template bodies of the operand holders. A source that defines node
// classes of a holder shape includes this and instantiates the shape beside
// them (each shape in exactly one source, ExprHolders.h or the family's
// public header declaring it extern).
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <utility>

namespace Ko::Tesu::Sim {

// No operands.

template <class R>
Expr0T<R>::Expr0T(const SrcRef& srcRef) requires detail::PrimResult<R> : ExprHolderT<R>(srcRef) {}

// With no operands there is nothing to connect, and unlike the holders below, this one does not
// mark itself here.
template <class R>
Expr0T<R>::Expr0T(const SrcRef& srcRef, const RefT<R>& type) : ExprHolderT<R>(srcRef, type) {}

template <class R>
Expr0T<R>::~Expr0T() = default;

template <class R>
unsigned Expr0T<R>::getNumArgs() const {
    return 0;
}

template <class R>
RefT<Expr> Expr0T<R>::getArg(unsigned) const {
    // Every index is out of range, so the result is always an empty reference.
    return RefT<Expr>();
}

// One operand.

template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, const RefT<ExprT<A>>& a) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(a) {
    // The initializer list has already stored arg0_, which init needs in order to connect it.
    init();
}

// For a result type passed in as an object. This form has no PrimResult constraint, while the
// forms without a type argument exist only where R satisfies it.
template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a)
    : ExprHolderT<R>(srcRef, type), arg0_(a) {
    init();
}

// Moves the caller's reference into arg0_ instead of copying it, so the caller must not rely on
// its argument afterwards.
template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, RefT<ExprT<A>>&& a) requires detail::PrimResult<R> : ExprHolderT<R>(srcRef),
                                                                                                arg0_(std::move(a)) {
    init();
}

template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, const RefT<R>& type, RefT<ExprT<A>>&& a)
    : ExprHolderT<R>(srcRef, type), arg0_(std::move(a)) {
    init();
}

// Copies a node through map: the source place is taken over, the operand comes from copyOperand,
// and init then connects and marks the copy like any new node. No cached result is carried over
// here.
template <class R, class A>
Expr1T<R, A>::Expr1T(const Expr1T& src, const Expr::Map& map) requires detail::PrimResult<R>
    : ExprHolderT<R>(src.getSrcRef()), arg0_(this->copyOperand(src.arg0_, map)) {
    init();
}

template <class R, class A>
void Expr1T<R, A>::init() {
    // Shared by all constructors of this holder, so each way of building the node leaves it
    // connected and marked.
    this->connectNewOperand(arg0_);
    // The base marking even where a node class refines it: a new node has
    // no readers yet and only marks itself.
    this->markSelf();
}

template <class R, class A>
Expr1T<R, A>::~Expr1T() {
    // Done in the destructor body, while arg0_ is still a live member.
    detail::releaseOperand(arg0_);
}

template <class R, class A>
unsigned Expr1T<R, A>::getNumArgs() const {
    return 1;
}

template <class R, class A>
RefT<Expr> Expr1T<R, A>::getArg(unsigned index) const {
    // Only index 0 is valid; any other gives an empty reference rather than an error.
    return index == 0 ? RefT<Expr>(arg0_) : RefT<Expr>();
}

// Two operands.

template <class R, class A, class B>
Expr2T<R, A, B>::Expr2T(const SrcRef& srcRef, const RefT<ExprT<A>>& a,
                        const RefT<ExprT<B>>& b) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(a), arg1_(b) {
    init();
}

// The counterpart with an explicit type. Operands are stored by copy, so the caller keeps its own
// references.
template <class R, class A, class B>
Expr2T<R, A, B>::Expr2T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b)
    : ExprHolderT<R>(srcRef, type), arg0_(a), arg1_(b) {
    init();
}

template <class R, class A, class B>
Expr2T<R, A, B>::Expr2T(const SrcRef& srcRef, RefT<ExprT<A>>&& a, RefT<ExprT<B>>&& b) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(std::move(a)), arg1_(std::move(b)) {
    init();
}

// Both operands go through the same map, arg0_ before arg1_ if the members are declared in that
// order, and are stored before init connects either.
template <class R, class A, class B>
Expr2T<R, A, B>::Expr2T(const Expr2T& src, const Expr::Map& map) requires detail::PrimResult<R>
    : ExprHolderT<R>(src.getSrcRef()),
      arg0_(this->copyOperand(src.arg0_, map)),
      arg1_(this->copyOperand(src.arg1_, map)) {
    init();
}

template <class R, class A, class B>
void Expr2T<R, A, B>::init() {
    // Every operand is stored before the first is connected.
    this->connectNewOperand(arg0_);
    // Connected separately even when both operands are the same node, as in an expression
    // combining a value with itself.
    this->connectNewOperand(arg1_);
    // Marking comes last, once both operands are connected.
    this->markSelf();
}

template <class R, class A, class B>
Expr2T<R, A, B>::~Expr2T() {
    // Releases in the reverse of the order in which init connected them.
    detail::releaseOperand(arg1_);
    detail::releaseOperand(arg0_);
}

template <class R, class A, class B>
unsigned Expr2T<R, A, B>::getNumArgs() const {
    return 2;
}

template <class R, class A, class B>
RefT<Expr> Expr2T<R, A, B>::getArg(unsigned index) const {
    // The operands have different static types, so they cannot be indexed as an array; each case
    // converts its own to RefT<Expr>.
    switch (index) {
        case 0: return RefT<Expr>(arg0_);
        case 1: return RefT<Expr>(arg1_);
        default: return RefT<Expr>();
    }
}

// Three operands.

template <class R, class A, class B, class C>
Expr3T<R, A, B, C>::Expr3T(const SrcRef& srcRef, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b,
                           const RefT<ExprT<C>>& c) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(a), arg1_(b), arg2_(c) {
    init();
}

// As with the smaller holders, the explicit type goes to the base and the operands are stored
// before init runs.
template <class R, class A, class B, class C>
Expr3T<R, A, B, C>::Expr3T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b,
                           const RefT<ExprT<C>>& c)
    : ExprHolderT<R>(srcRef, type), arg0_(a), arg1_(b), arg2_(c) {
    init();
}

template <class R, class A, class B, class C>
void Expr3T<R, A, B, C>::init() {
    // Connects in argument order, 0 to 2; the destructor undoes this from 2 to 0.
    this->connectNewOperand(arg0_);
    this->connectNewOperand(arg1_);
    this->connectNewOperand(arg2_);
    // Uses markSelf, as in Expr1T, because a node under construction has no readers to inform.
    this->markSelf();
}

template <class R, class A, class B, class C>
Expr3T<R, A, B, C>::~Expr3T() {
    // An operand added to this holder needs a line here, in init, in getNumArgs and in getArg, or
    // these fall out of step.
    detail::releaseOperand(arg2_);
    detail::releaseOperand(arg1_);
    detail::releaseOperand(arg0_);
}

template <class R, class A, class B, class C>
unsigned Expr3T<R, A, B, C>::getNumArgs() const {
    // Must match the cases of getArg: callers walking 0 to 2 reach each operand, and index 3 gives
    // an empty reference.
    return 3;
}

template <class R, class A, class B, class C>
RefT<Expr> Expr3T<R, A, B, C>::getArg(unsigned index) const {
    switch (index) {
        case 0: return RefT<Expr>(arg0_);
        case 1: return RefT<Expr>(arg1_);
        case 2: return RefT<Expr>(arg2_);
        default: return RefT<Expr>();
    }
}

} // namespace Ko::Tesu::Sim
