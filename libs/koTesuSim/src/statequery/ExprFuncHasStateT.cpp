// The typed state tests and their script names.
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/statequery/ExprFuncHasStateT.h>

namespace Ko::Tesu::Sim {

namespace {

// Whether the state's type has id `id`, or for an array test is an array of
// elements of that id. Only ids are compared: a type id of 31 always denotes
// a TypeArray.
bool isOfType(const RefT<State>& state, unsigned id, bool array) {
    // A null reference answers false before any type is read, so a lookup that yields no state
    // makes the test false instead of raising an error.
    if (!state) return false;
    const Type& type = state->getType();
    // The scalar test compares the outer id alone. For a state holding an array of Float,
    // hasStateFloat compares 31 with 9 and is false, while hasStateArrayFloat passes the array
    // check below and then finds element id 9, so it is true.
    if (!array) return unsigned(type.getId()) == id;
    if (type.getId() != TypeIdArray) return false;
    // The static cast is valid only because the id check above has returned for everything that is
    // not an array; keep the two in this order.
    const RefT<Type>& elem = static_cast<const TypeArray&>(type).getElemType();
    return elem && unsigned(elem->getId()) == id;
}

} // namespace

// clang-format off
#define KO_TESU_SIM_NAMES(X) \
    X(0, "Bool") X(1, "Int8") X(2, "UInt8") X(3, "Int16") X(4, "UInt16") X(5, "Int32") X(6, "UInt32") \
    X(7, "Int64") X(8, "UInt64") X(9, "Float") X(10, "Double") X(11, "String") X(12, "Vec2F") X(13, "Vec2") \
    X(14, "Vec3F") X(15, "Vec3") X(16, "Vec4F") X(17, "Vec4") X(18, "QuatF") X(19, "Quat") X(20, "Mat4x4F") \
    X(21, "Mat4x4") X(22, "Node") X(23, "Body") X(24, "Joint") X(25, "Object") X(26, "Buffer") \
    X(27, "Operation") X(29, "Sensor") X(30, "Ctrl")
// clang-format on
#define KO_TESU_SIM_NAME(N, S)                                                   \
    template <>                                                                  \
    const char* const ExprFuncHasStateTraits<TypePrimT<N>>::Name = "hasState" S; \
    template <>                                                                  \
    const char* const ExprFuncHasStateArrayTraits<TypePrimT<N>>::Name = "hasStateArray" S;
// Each entry defines two names by joining string literals: X(9, "Float") gives "hasStateFloat" and
// "hasStateArrayFloat". The list skips id 28, and PortDrv gets only the scalar name, in the
// specialization below.
KO_TESU_SIM_NAMES(KO_TESU_SIM_NAME)
#undef KO_TESU_SIM_NAME
#undef KO_TESU_SIM_NAMES
template <>
const char* const ExprFuncHasStateTraits<TypePrimT<TypeIdPortDrv>>::Name = "hasStatePortDrv";

namespace detail {

template <class T, const char* const* Name, bool Array>
ExprFuncHasStateOfT<T, Name, Array>::ExprFuncHasStateOfT(Manager&, const SrcRef& srcRef,
                                                         const std::vector<RefT<Expr>>& args, ErrorManager& errors)
    : ExprFuncHasStateBase(srcRef, args, errors) {}

template <class T, const char* const* Name, bool Array>
ExprFuncHasStateOfT<T, Name, Array>::ExprFuncHasStateOfT(const SrcRef& srcRef, const NodeOperand& node,
                                                         const NameOperand& name)
    : ExprFuncHasStateBase(srcRef, node, name) {}

template <class T, const char* const* Name, bool Array>
ExprFuncHasStateOfT<T, Name, Array>::~ExprFuncHasStateOfT() = default;

template <class T, const char* const* Name, bool Array>
RefT<Expr> ExprFuncHasStateOfT<T, Name, Array>::newInstance(const Expr::Map& map) const {
    return copyAs<ExprFuncHasStateOfT>(map);
}

// The element type and the array flag are template arguments, so a single isOfType serves every
// test and a class differs from its siblings only in the constants it passes.
template <class T, const char* const* Name, bool Array>
Bool ExprFuncHasStateOfT<T, Name, Array>::solve(const Step& step) {
    // While the node is not marked modified, neither the operands nor the node's states are looked
    // at. A change that should alter the answer therefore has to set the mark first.
    if (!isModified()) return value_;
    return cacheValue(isOfType(findState(step), unsigned(T::Id), Array));
}

template <class T, const char* const* Name, bool Array>
Bool ExprFuncHasStateOfT<T, Name, Array>::solve(Expr::Context& context) {
    // Both overloads share value_, so a result cached by the step overload is what this one
    // returns until the node is marked modified again.
    if (!isModified()) return value_;
    return cacheValue(isOfType(findState(context), unsigned(T::Id), Array));
}

} // namespace detail

#define KO_TESU_SIM_INSTANTIATE(N) \
    template class detail::ExprFuncHasStateOfT<TypePrimT<N>, &ExprFuncHasStateTraits<TypePrimT<N>>::Name, false>;
// The member bodies live in this source, so each test class has to be instantiated here to be
// linkable elsewhere. Array tests go through a list of their own, because not every primitive type
// has one.
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE
#define KO_TESU_SIM_INSTANTIATE(N) \
    template class detail::ExprFuncHasStateOfT<TypePrimT<N>, &ExprFuncHasStateArrayTraits<TypePrimT<N>>::Name, true>;
KO_TESU_SIM_FOR_EACH_STATE_ARRAY_TEST(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
