// The operation that writes a value into a state of the product it moves,
// and the assignment of an expression's value to a state.
#pragma once

#include <koTesuSim/core/State.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeId.h>
#include <koTesuSim/flow/Operation.h>

#include <string>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

class Buffer;
class Expr;

/// "State '%1' not found!".
extern const char* const _ErrorNoState_1;

/// Moves the product of its input buffer into its empty output buffer and,
/// on the way, writes its state "value" into the product joint's state
/// named by "state". The compiler creates "value" (newState) with the type
/// of the model's value expression and binds it to that expression.
class SetValue : public CondOp {
public:
    static const char* const StatePedantic; //!< "pedantic"
    static const char* const StateState;    //!< "state"
    static const char* const StateValue;    //!< "value"

    /// The compiler's operation from `inBuf` to `outBuf`; "value" will be
    /// of type `valueType` (its element type when `array` is set).
    SetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const PtrT<Buffer>& inBuf, const PtrT<Buffer>& outBuf, bool mount, const std::string& state,
             TypeId valueType, bool pedantic, bool array);
    /// An operation of a trace being decoded.
    SetValue(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`.
    SetValue(const SetValue& source, ProjectImg& image, unsigned index);
    ~SetValue() override;

    StateT<TypePrimT<TypeIdBuffer>>& getStateInBuf() noexcept { return stateInBuf_; }
    StateT<TypePrimT<TypeIdBuffer>>& getStateOutBuf() noexcept { return stateOutBuf_; }
    StateT<TypePrimT<TypeIdBool>>& getStateMount() noexcept { return stateMount_; }
    StateT<TypePrimT<TypeIdString>>& getStateState() noexcept { return stateState_; }
    StateT<TypePrimT<TypeIdBool>>& getStatePedantic() noexcept { return statePedantic_; }
    /// The type id of "value", of its elements when isArray.
    TypeId getValueType() const noexcept { return valueType_; }
    bool isArray() const noexcept { return array_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// Moves the product and writes the value: 1; 0 when the condition is
    /// false, the input buffer empty or the output buffer full; 2 without
    /// "mount" while the product was mounted in this step. A target that is
    /// missing or of another type is skipped, or with "pedantic" raises
    /// Error (_ErrorNoState_1) or ErrorTypeMismatch before the product is
    /// taken, so that it stays in its input buffer.
    EvalExecRetType evalExec() override;

private:
    StateT<TypePrimT<TypeIdBuffer>> stateInBuf_;
    StateT<TypePrimT<TypeIdBuffer>> stateOutBuf_;
    StateT<TypePrimT<TypeIdBool>> stateMount_;
    StateT<TypePrimT<TypeIdString>> stateState_;
    StateT<TypePrimT<TypeIdBool>> statePedantic_;
    TypeId valueType_;
    bool array_;
};

/// Writes the value of `expression`, cast to the type of `state`, into
/// `state` at `step`; an array state takes an expression of exactly its
/// array type, whose elements replace all of its own. Returns whether it
/// wrote: cast errors go to `errors`, and a state of a type without values
/// to assign (portdrv, tuple, struct, function, an array of them or without
/// element type) is left as it is. Writes into a state bound to an
/// expression raise as the state's setters do.
bool setState(const Step& step, State& state, const RefT<Expr>& expression, ErrorManager& errors);
/// The same as an override: the state keeps its step stamp, and when it was
/// written the state, its node and its project are marked overridden.
bool setState(ArgOverride, State& state, const RefT<Expr>& expression, ErrorManager& errors);

} // namespace Ko::Tesu::Sim
