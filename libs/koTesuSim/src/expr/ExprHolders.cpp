// The operand holders' releases: deep graphs are released as a loop, not a
// recursion; holder shapes are instantiated at the end.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprHolders.h>
#include <koUtil/LocText.h>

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

// No operands.

template <class R>
Expr0T<R>::Expr0T(const SrcRef& srcRef) requires detail::PrimResult<R> : ExprHolderT<R>(srcRef) {}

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
    return RefT<Expr>();
}

// One operand.

template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, const RefT<ExprT<A>>& a) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(a) {
    init();
}

template <class R, class A>
Expr1T<R, A>::Expr1T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a)
    : ExprHolderT<R>(srcRef, type), arg0_(a) {
    init();
}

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

template <class R, class A>
Expr1T<R, A>::Expr1T(const Expr1T& src, const Expr::Map& map) requires detail::PrimResult<R>
    : ExprHolderT<R>(src.getSrcRef()), arg0_(this->copyOperand(src.arg0_, map)) {
    init();
}

template <class R, class A>
void Expr1T<R, A>::init() {
    this->connectOperand(arg0_);
    // The base marking even where a node class refines it: a new node has
    // no readers yet and only marks itself.
    this->Expr::setModified(*this);
}

template <class R, class A>
Expr1T<R, A>::~Expr1T() {
    detail::releaseOperand(arg0_);
}

template <class R, class A>
unsigned Expr1T<R, A>::getNumArgs() const {
    return 1;
}

template <class R, class A>
RefT<Expr> Expr1T<R, A>::getArg(unsigned index) const {
    return index == 0 ? RefT<Expr>(arg0_) : RefT<Expr>();
}

// Two operands.

template <class R, class A, class B>
Expr2T<R, A, B>::Expr2T(const SrcRef& srcRef, const RefT<ExprT<A>>& a,
                        const RefT<ExprT<B>>& b) requires detail::PrimResult<R>
    : ExprHolderT<R>(srcRef), arg0_(a), arg1_(b) {
    init();
}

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
    this->connectOperand(arg0_);
    this->connectOperand(arg1_);
    this->Expr::setModified(*this);
}

template <class R, class A, class B>
Expr2T<R, A, B>::~Expr2T() {
    detail::releaseOperand(arg1_);
    detail::releaseOperand(arg0_);
}

template <class R, class A, class B>
unsigned Expr2T<R, A, B>::getNumArgs() const {
    return 2;
}

template <class R, class A, class B>
RefT<Expr> Expr2T<R, A, B>::getArg(unsigned index) const {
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

template <class R, class A, class B, class C>
Expr3T<R, A, B, C>::Expr3T(const SrcRef& srcRef, const RefT<R>& type, const RefT<ExprT<A>>& a, const RefT<ExprT<B>>& b,
                           const RefT<ExprT<C>>& c)
    : ExprHolderT<R>(srcRef, type), arg0_(a), arg1_(b), arg2_(c) {
    init();
}

template <class R, class A, class B, class C>
void Expr3T<R, A, B, C>::init() {
    this->connectOperand(arg0_);
    this->connectOperand(arg1_);
    this->connectOperand(arg2_);
    this->Expr::setModified(*this);
}

template <class R, class A, class B, class C>
Expr3T<R, A, B, C>::~Expr3T() {
    detail::releaseOperand(arg2_);
    detail::releaseOperand(arg1_);
    detail::releaseOperand(arg0_);
}

template <class R, class A, class B, class C>
unsigned Expr3T<R, A, B, C>::getNumArgs() const {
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

#define KO_TESU_SIM_INST0(R) template class Expr0T<R>;
#define KO_TESU_SIM_INST1(T) template class Expr1T<T, T>;
#define KO_TESU_SIM_INST2(T) template class Expr2T<T, T, T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INST0)
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_INST1)
KO_TESU_SIM_FOR_EACH_SAME2(KO_TESU_SIM_INST2)
template class Expr1T<TypePrimT<TypeIdInt32>, TypeArray>;
template class Expr3T<TypePrimT<TypeIdFloat>, TypePrimT<TypeIdMat4x4F>, TypePrimT<TypeIdUInt32>,
                      TypePrimT<TypeIdUInt32>>;
template class Expr3T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdMat4x4>, TypePrimT<TypeIdUInt32>,
                      TypePrimT<TypeIdUInt32>>;

} // namespace Ko::Tesu::Sim
