// The named, typed values that simulation nodes carry: what every state has,
// whatever its type.
#pragma once

#include <koTesuSim/core/Step.h>
#include <koTesuSim/expr/Expr.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <memory>

namespace Ko::Tesu::Sim {

class Node;
class Manager;
class Type;

/// Selects the lockOverride overload that sets the override mark; its value
/// is ignored.
enum class ArgOverride { Override };

/// Base of every state. A state lives in its node and is found there by its
/// name; it remembers the step of its last change, waits on the manager's
/// update list while its bound expression has to be evaluated again, and
/// carries the preview, override and override-lock marks through which
/// viewers hand their edits back to the simulation.
class State : public Ko::Class {
public:
    ~State() override;

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    /// Makes a copy of this state, of the same class, in `node`; the copy
    /// enters itself there.
    virtual void copy(Node& node) const = 0;
    /// The state's value type, a process-wide instance.
    virtual const Type& getType() const = 0;
    /// Evaluates the bound expression in `context` and writes the result,
    /// stamped with the context's step.
    virtual void update(Expr::Context& context) = 0;

    Node& getNode() const noexcept { return node_; }
    /// Never null and never empty.
    const char* getName() const noexcept { return name_; }
    /// Viewers do not write a read-only state; on an image node the flag
    /// tells whether the state it mirrors follows an expression.
    bool isReadOnly() const noexcept { return readOnly_; }

    const Step& getStep() const noexcept { return step_; }
    bool isPreview() const noexcept { return (flags_ & FlagPreview) != 0; }
    bool isOverride() const noexcept { return (flags_ & FlagOverride) != 0; }
    bool isOverrideLocked() const noexcept { return (flags_ & FlagOverrideLock) != 0; }

    /// True while the state waits on one of the manager's update lists.
    bool isQueued() const noexcept { return updateNext_ != nullptr; }
    /// The next state of its update list (itself for the last one), null
    /// when not queued.
    const State* getUpdateNext() const noexcept { return updateNext_; }
    /// The previous state of its update list, null for the first.
    const State* getUpdatePrev() const noexcept { return updatePrev_; }

    /// Queues the state for evaluation with the manager of its node's
    /// project; a queued state stays where it is.
    void setUpdate();
    /// Stamps the state with `step`, also an older one, and raises the
    /// stamps of its node and then its project when they are older.
    void setStep(const Step& step);
    /// Sets the preview mark here and on the node and its project.
    void setPreview();
    /// Sets the override mark here and on the node and its project.
    void setOverride();
    /// Clears this state's own mark; the node and project marks stay.
    void clearPreview() noexcept { flags_ &= ~FlagPreview; }
    void clearOverride() noexcept { flags_ &= ~FlagOverride; }
    /// Stamps as setStep does and sets or clears the override lock.
    void lockOverride(Step step, bool lock);
    /// Sets the override mark as setOverride does and sets or clears the
    /// lock; the stamp stays.
    void lockOverride(ArgOverride, bool lock);

protected:
    /// Enters the state into `node` under `name`. A heap state of a node that
    /// mirrors no other node keeps a copy of the name and is owned by the
    /// node; any other state points to the caller's text, which has to
    /// outlive it. Throws Sim::Error (invalid identifier) for a null or empty
    /// name or one that the node uses already.
    State(Node& node, const char* name, bool readOnly);
    /// Hands a heap state to its node; the last step of every derived
    /// constructor, so that a constructor that fails leaves no reference to
    /// the unfinished state behind.
    void own();
    /// Throws the error of a write to a state bound to an expression.
    [[noreturn]] void throwBoundToExpr() const;
    /// The bound expression, which the state's binding node owns; null while
    /// unbound. Kept beside the update links, so that an update reaches the
    /// expression without a detour through the binding node.
    Expr* getBoundExpr() const noexcept { return boundExpr_; }
    void setBoundExpr(Expr* expr) noexcept { boundExpr_ = expr; }

    /// setStep, inline where the node class is complete: the typed setters
    /// stamp through it.
    template <class N = Node>
    void stamp(const Step& step) noexcept {
        step_ = step;
        N& node = node_;
        if (node.step_.isOlderThan(step)) {
            node.step_ = step;
            N& project = *node.project_;
            ++project.changes_;
            if (project.step_.isOlderThan(step)) project.step_ = step;
        }
    }

private:
    friend class Manager;
    template <class T>
    friend class StateT;
    template <class T>
    friend class StateArrayT;

    static constexpr std::uint8_t FlagPreview = 1;
    static constexpr std::uint8_t FlagOverride = 2;
    static constexpr std::uint8_t FlagOverrideLock = 4;

    // The bytes and the stamp first: they fill the padding behind the
    // bytes of Ko::Class, a node's few dozen states 8 bytes each smaller.
    // Then what queueing and updating read, beside the object's header; the
    // name is for lookups and messages.
    bool readOnly_;
    std::uint8_t flags_ = 0;
    // The typed states' mark of their own update, whose write a bound state
    // takes; theirs, kept here for the padding.
    bool updating_ = false;
    Step step_;
    State* updateNext_ = nullptr;
    State* updatePrev_ = nullptr;
    Node& node_;
    Expr* boundExpr_ = nullptr;
    // The manager's count of this state's updates within one update pass:
    // the pass of the step `updatePass_`.
    Step updatePass_;
    std::uint32_t numPassUpdates_ = 0;
    // The key of the state's entry in its node's table: the copy below or
    // the caller's text.
    const char* name_ = nullptr;
    std::unique_ptr<char[]> nameCopy_;
};

extern const char* const _ErrorInvalidId_1;         //!< "Invalid identifier '%1'!"
extern const char* const _ErrorState_1_BoundToExpr; //!< "Illegal write access to a state '%1' bound to expression!"
extern const char* const _ErrorState_1_UpdateLoop;  //!< "State '%1' keeps changing within one step!"
extern const char* const _ErrorState_1_NoValue_2;   //!< "No value for state '%1': %2"

} // namespace Ko::Tesu::Sim
