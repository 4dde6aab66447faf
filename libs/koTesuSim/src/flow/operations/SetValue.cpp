// SetValue, and assigning the value of an expression to a state of any
// type.
#include <koTesuKest/automation/Operation.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "flow/operations/OpHelpers.h"
#include "flow/operations/SetTarget.h"
#include "internal/CastTo.h"
#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

// Passes a product from one buffer to another and copies a value into a state of its joint, named
// at run time; apart from that, setState writes the value of an expression into a state. Both turn
// a run-time type into a typed call through tables of function pointers, indexed by an array flag
// and a type id that valueTypeOf reads from the state. The chosen function casts the state to its
// typed class before it writes. SetValue finds its target before the product leaves the input and
// writes it between the take and the place.
const char* const _ErrorNoState_1 = "[Ko::Tesu::Sim::ErrorNoState_1]State '%1' not found!";

const char* const SetValue::StatePedantic = "pedantic";
const char* const SetValue::StateState = "state";
const char* const SetValue::StateValue = "value";

namespace {

// Copies "value" into the target, both of type id N (of elements N for
// arrays); states of another class than the typed ones are left alone.
template <unsigned N>
void copySetValue(const Step& step, State& target, const State& value) {
    // The casts are checked at run time, so a state that reports the type id but has another class
    // is skipped instead of being written through the wrong type.
    auto* to = dynamic_cast<StateT<TypePrimT<N>>*>(&target);
    const auto* from = dynamic_cast<const StateT<TypePrimT<N>>*>(&value);
    if (to && from) to->set(step, from->getValue());
}

template <unsigned N>
void copySetValueArray(const Step& step, State& target, const State& value) {
    auto* to = dynamic_cast<StateArrayT<TypePrimT<N>>*>(&target);
    const auto* from = dynamic_cast<const StateArrayT<TypePrimT<N>>*>(&value);
    if (!to || !from) return;
    const auto& values = from->getValues();
    // The new elements take the place of all present ones: with 5 elements in the target and 2 in
    // the source, the call passes 5 and 2. An empty source passes a count of 0 and a null pointer.
    to->replace(step, to->getValues().size(), values.size(), values.empty() ? nullptr : values.data());
}

// Assigns the expression cast to type id N.
template <unsigned N>
bool assignState(const Step& step, State& state, const SrcRef& srcRef, const RefT<Expr>& expression,
                 ErrorManager& errors) {
    auto* to = dynamic_cast<StateT<TypePrimT<N>>*>(&state);
    if (!to) return false;
    RefT<ExprT<TypePrimT<N>>> typed = detail::castTo<N>(srcRef, expression, errors);
    // Without a typed expression the call ends before the write, so the state keeps its old value.
    if (!typed.getClass()) return false;
    to->set(step, static_cast<ExprT<TypePrimT<N>>*>(typed.getClass())->solve(step));
    return true;
}

template <unsigned N>
bool assignStateArray(const Step& step, State& state, const SrcRef& srcRef, const RefT<Expr>& expression,
                      ErrorManager& errors) {
    using Value = typename StateArrayT<TypePrimT<N>>::Value;
    auto* to = dynamic_cast<StateArrayT<TypePrimT<N>>*>(&state);
    if (!to) return false;
    RefT<ExprT<TypeArray>> typed =
        castArray(srcRef, RefT<TypeArray>(TypeArrayT<TypePrimT<N>>::get()), expression, errors);
    Ko::Class* obj = typed.getClass();
    if (!obj) return false;
    // Must stay alive until the replace below, which for plain elements reads straight from the
    // block of this array.
    const Array value = static_cast<ExprT<TypeArray>*>(obj)->solve(step);
    const std::uint32_t num = value.getNum();
    // Read after the expression is solved, so it is the size at the time of the write even if
    // solving has changed the state.
    const std::uint64_t old = to->getValues().size();
    if constexpr (detail::PlainValue<Value>) {
        // Plain elements lie in the block as they lie in the state's vector.
        to->replace(step, old, num, num ? reinterpret_cast<const Value*>(value.getData()) : nullptr);
    } else {
        // Texts and node pointers are objects of their own: read one by one.
        std::vector<Value> elems;
        elems.reserve(num);
        for (std::uint32_t i = 0; i < num; ++i) elems.push_back(value.get<Value>(i));
        to->replace(step, old, num, elems.empty() ? nullptr : elems.data());
    }
    return true;
}

using CopyFn = void (*)(const Step&, State&, const State&);
using AssignFn = bool (*)(const Step&, State&, const SrcRef&, const RefT<Expr>&, ErrorManager&);

// Port drivers carry no values to write.
template <unsigned N>
constexpr CopyFn copier(bool array) {
    // The branch not taken is not instantiated, so no copy function for port drivers has to
    // compile. Their entry is null, and callers must test for that.
    if constexpr (N == TypeIdPortDrv)
        return nullptr;
    else
        return array ? &copySetValueArray<N> : &copySetValue<N>;
}
template <unsigned N>
constexpr AssignFn assigner(bool array) {
    // The null entry makes setState return false for port drivers.
    if constexpr (N == TypeIdPortDrv)
        return nullptr;
    else
        return array ? &assignStateArray<N> : &assignState<N>;
}

// The first index is the array flag, with false as 0 and true as 1, the second the type id. This
// relies on the macro listing the primitive types in the order of their ids: an entry in the wrong
// place would fail its casts and copy nothing.
constexpr CopyFn setValueCopiers[2][NumTypePrim] = {
    {
#define KO_TESU_SIM_ENTRY(N) copier<N>(false),
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    },
    {
#define KO_TESU_SIM_ENTRY(N) copier<N>(true),
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    },
};

// Laid out like the copiers and bound to the same order of types. Here a misplaced entry would
// make the assignment return false.
constexpr AssignFn stateAssigners[2][NumTypePrim] = {
    {
#define KO_TESU_SIM_ENTRY(N) assigner<N>(false),
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    },
    {
#define KO_TESU_SIM_ENTRY(N) assigner<N>(true),
        KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_ENTRY)
#undef KO_TESU_SIM_ENTRY
    },
};

/// The type id of the values of `state` and whether it is an array;
/// TypeIdNone for an array without element type.
TypeId valueTypeOf(const State& state, bool& array) {
    // A state of one value and an array state of the same element type give the same id and differ
    // only in `array`, which later picks the row of the table.
    const Type& type = state.getType();
    array = type.getId() == TypeIdArray;
    if (!array) return type.getId();
    // The static cast rests on the id test above: only array types get this far.
    const RefT<Type>& elem = static_cast<const TypeArray&>(type).getElemType();
    return elem ? elem->getId() : TypeIdNone;
}

} // namespace

State* detail::findSetTarget(const SrcRef& srcRef, Node& node, const std::string& name, TypeId valueType, bool array,
                             bool pedantic) {
    // Without `pedantic`, each failure below gives null, which SetValue takes as nothing to write
    // and lets the product pass unchanged.
    auto found = node.getStates().find(name.c_str());
    if (found == node.getStates().end()) {
        if (pedantic) throw Error(srcRef, compose(Ko::getLocText(_ErrorNoState_1), name));
        return nullptr;
    }
    bool isArray = false;
    const TypeId type = valueTypeOf(*found->second, isArray);
    // Tested before the type, so a single-value state where an array is wanted is reported as not
    // found, even when its type would match.
    if (array && !isArray) {
        if (pedantic) throw Error(srcRef, compose(Ko::getLocText(_ErrorNoState_1), found->first));
        return nullptr;
    }
    // The ids must be equal, as no conversion follows: a state of a merely convertible type is
    // refused too.
    if (type != valueType) {
        if (pedantic) throw ErrorTypeMismatch(srcRef, valueType);
        return nullptr;
    }
    return found->second;
}

void detail::copySetValue(const Step& step, State& target, const State& value, TypeId valueType, bool array) {
    // Filled by valueTypeOf in the first operand of the test below. The operands of || are
    // evaluated from left to right, so it is set before it is compared with `array`; the order
    // must stay.
    bool valueArray = false;
    // "value" is written only where it has the declared type: it is copied
    // without conversion.
    if (valueTypeOf(value, valueArray) != valueType || valueArray != array || valueType >= NumTypePrim) return;
    // The range test above keeps the index inside the table; the null test covers port drivers.
    if (CopyFn copy = setValueCopiers[array][valueType]) copy(step, target, value);
}

// The value type and the array flag are plain members, not states, so they take no part in the
// registration of states.
SetValue::SetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const PtrT<Buffer>& inBuf, const PtrT<Buffer>& outBuf, bool mount, const std::string& state,
                   TypeId valueType, bool pedantic, bool array)
    : CondOp(project, srcRef, id, name),
      stateInBuf_(*this, StateInBuf, true, inBuf),
      stateOutBuf_(*this, StateOutBuf, true, outBuf),
      stateMount_(*this, StateMount, false, mount),
      stateState_(*this, StateState, false, state),
      statePedantic_(*this, StatePedantic, false, pedantic),
      valueType_(valueType),
      array_(array) {}

SetValue::SetValue(Project& project, const SrcRef& srcRef)
    : CondOp(project, srcRef),
      stateInBuf_(*this, StateInBuf, false, PtrT<Buffer>()),
      stateOutBuf_(*this, StateOutBuf, false, PtrT<Buffer>()),
      stateMount_(*this, StateMount, false, false),
      stateState_(*this, StateState, false, std::string()),
      statePedantic_(*this, StatePedantic, false, false),
      valueType_(TypeIdBool),
      array_(false) {}

// The value type and the array flag are copied from the source here, while the states start with
// defaults and take over only whether they are bound to an expression.
SetValue::SetValue(const SetValue& source, ProjectImg& image, unsigned index)
    : CondOp(source, image, index),
      stateInBuf_(*this, StateInBuf, true, PtrT<Buffer>()),
      stateOutBuf_(*this, StateOutBuf, true, PtrT<Buffer>()),
      stateMount_(*this, StateMount, source.stateMount_.isBoundToExpr(), false),
      stateState_(*this, StateState, source.stateState_.isBoundToExpr(), std::string()),
      statePedantic_(*this, StatePedantic, source.statePedantic_.isBoundToExpr(), false),
      valueType_(source.valueType_),
      array_(source.array_) {}

SetValue::~SetValue() = default;

RefT<Node> SetValue::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<SetValue>(*this, image, index);
}

Operation::EvalExecRetType SetValue::evalExec() {
    if (!getStateCondition().getValue()) return EvalExecSkip;
    Buffer* in = stateInBuf_.getValue().get();
    Buffer* out = stateOutBuf_.getValue().get();
    if (!in || !out || !in->isOccupied() || out->isOccupied()) return EvalExecSkip;
    const bool mount = stateMount_.getValue();
    // Held across the take, after which the input buffer may no longer refer to the joint.
    // `target` points to a state of this joint and needs it alive.
    RefT<Joint> product(in->getStateProduct().getValue());
    // Waiting leaves both buffers as they are, because nothing has been taken yet.
    if (!mount && detail::isMountedNow(*this, *product)) return EvalExecWait;
    // The target is found and checked on the product joint before the take:
    // a refused product stays in its input buffer.
    State* target = nullptr;
    const State* value = nullptr;
    // "value" has no member of its own and is looked up by name. When it is absent, `target` stays
    // null and the product is only passed on.
    if (auto it = getStates().find(StateValue); it != getStates().end()) {
        value = it->second;
        target = detail::findSetTarget(getSrcRef(), *product, stateState_.getValue(), valueType_, array_,
                                       statePedantic_.getValue());
    }
    in->take(mount);
    // Written while the product is in neither buffer, so the output buffer receives it with the
    // new value already set. `value` is not null here, since `target` is only searched for once it
    // was found.
    if (target) detail::copySetValue(detail::opStep(*this), *target, *value, valueType_, array_);
    out->place(product, mount);
    return EvalExecDone;
}

void SetValue::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::SetValue::classInfo, &CondOp::initBuiltInStatesDB,
                               {
                                   {Operation::StateInBuf, &SetValue::stateInBuf_},
                                   {Operation::StateOutBuf, &SetValue::stateOutBuf_},
                                   {Operation::StateMount, &SetValue::stateMount_},
                                   {StateState, &SetValue::stateState_},
                                   {StateValue, ""},
                                   {StatePedantic, &SetValue::statePedantic_},
                               });
}

bool setState(const Step& step, State& state, const RefT<Expr>& expression, ErrorManager& errors) {
    // A null expression gets an empty source reference here and is still handed on to the cast.
    const SrcRef srcRef = expression ? expression->getSrcRef() : SrcRef();
    bool array = false;
    const TypeId type = valueTypeOf(state, array);
    // Keeps the type id inside the table: a state whose values are of no primitive type gives
    // false and is not written.
    if (type >= NumTypePrim) return false;
    AssignFn assign = stateAssigners[array][type];
    return assign && assign(step, state, srcRef, expression, errors);
}

// Writes with the step the state already carries, so the override does not make the state look
// newer than it was.
bool setState(ArgOverride, State& state, const RefT<Expr>& expression, ErrorManager& errors) {
    // A copy: the write stamps the state with it.
    const Step step = state.getStep();
    if (!setState(step, state, expression, errors)) return false;
    // Marked only after a successful write; when the assignment fails, the state does not become
    // an override.
    state.setOverride();
    return true;
}

} // namespace Ko::Tesu::Sim
