// Operations of the material flow and the base of those that wait for a
// condition.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Time.h>

#include <string>

namespace Ko::Kest {
struct ClassInfo;
}

namespace Ko::Tesu::Sim {

class Manager;

/// An operation of the material flow; values of type "operation" (27) point to it.
///
/// Operations run on events, not in every step: whatever may let one act
/// calls checkEvalExec, which puts it on one of the manager's two queues,
/// and the manager's operation phase evaluates the queued ones once per
/// step. An operation runs at most once per step; one queued again after it
/// ran waits for the next step.
class Operation : public Node {
public:
    /// What an evaluation did; any other value counts as EvalExecSkip.
    enum EvalExecRetType {
        EvalExecSkip = 0, //!< could not act: off the queues until queued again
        EvalExecDone = 1, //!< ran: stamped with the step, off the queues
        EvalExecWait = 2, //!< cannot act yet: evaluated again in the next step
    };

    /// The next node of the project's list of its kind.
    const RefT<Operation>& getNext() const noexcept { return next_; }
    /// The simulated time of the step of the last completed run, 0 before
    /// the first.
    const Time& getTSimLast() const noexcept { return tSimLast_; }
    /// The step of the last completed run, 0 before the first.
    const Step& getStepLast() const noexcept { return stepLast_; }
    /// True while the operation waits on a manager queue (on an image:
    /// while its original does).
    bool isQueued() const noexcept { return queueNext_ != nullptr; }
    /// The next operation of its manager queue (itself for the last), null
    /// while on none.
    const Operation* getQueueNext() const noexcept { return queueNext_; }

    static const char* const StateInBuf;   //!< "inBuf"
    static const char* const StateInBufs;  //!< "inBufs"
    static const char* const StateMount;   //!< "mount"
    static const char* const StateOutBuf;  //!< "outBuf"
    static const char* const StateOutBufs; //!< "outBufs"

    TypeId getTypeId() const override;
    /// Marks the image queued when `source` is, and copies its last run and
    /// step stamp.
    void updateImg(const Node& source) override;

protected:
    Operation(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// An operation of a trace being decoded.
    Operation(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Operation(const Operation& source, ProjectImg& image, unsigned index);
    ~Operation() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

    /// Asks to be evaluated: queues the operation unless it is queued
    /// already, then calls onCheckEvalExec.
    void checkEvalExec();
    /// Does the operation's work when it can; called by the manager's
    /// operation phase only.
    virtual EvalExecRetType evalExec() = 0;
    /// Called right after checkEvalExec queued the operation.
    virtual void onCheckEvalExec();
    /// Asks the caches for what evalExec will read, `depth` links away from
    /// the operation (0: its own states, 1: the nodes they name, and so on up
    /// to MaxPrefetchDepth), so that the misses of the nodes it visits
    /// overlap instead of following one another. The manager asks for each
    /// depth once, the deepest right before the run and each shallower one
    /// an operation earlier, so that a request reads only addresses that the
    /// one before brought in; one queued in front of those is asked for
    /// depth 0 as it is queued. Changes nothing; none by default.
    virtual void prefetchExec(unsigned depth) const noexcept;
    static constexpr unsigned MaxPrefetchDepth = 3;

private:
    template <class, class>
    friend class NodeListT;
    friend class Manager;
    // A buffer queues its operations when its product comes or goes.
    friend class Buffer;

    // The operation phase reads the queue link and the last step of every
    // operation it walks, the list links only when the project changes: the
    // first two open the derived members, so that they share the line that
    // the fetch ahead asks for (they would otherwise straddle a line bound
    // behind the list links).
    // The next operation of the manager queue that holds this one, itself
    // for the last, null while in none.
    Operation* queueNext_ = nullptr;
    Step stepLast_;
    Time tSimLast_;
    RefT<Operation> next_;
    PtrT<Operation> prev_;
};

/// An operation that runs when its condition holds.
class CondOp : public Operation {
public:
    static const char* const StateCondition; //!< "condition"

    StateT<TypePrimT<TypeIdBool>>& getStateCondition() noexcept { return stateCondition_; }
    const StateT<TypePrimT<TypeIdBool>>& getStateCondition() const noexcept { return stateCondition_; }

protected:
    /// A compiled operation: "condition" is true, and every change of it
    /// queues the operation.
    CondOp(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// An operation of a trace being decoded: "condition" false.
    CondOp(Project& project, const SrcRef& srcRef);
    /// The image of `source`: "condition" false, bound as the source's is.
    CondOp(const CondOp& source, ProjectImg& image, unsigned index);
    ~CondOp() override;

    /// Registers "id" and "name" under the record of the operations and
    /// "condition" under `classInfo`, once per record.
    static void initBuiltInStatesDB(const Ko::Kest::ClassInfo& classInfo);

private:
    void onConditionSigSet(const StateT<TypePrimT<TypeIdBool>>::SigSetData& data);

    StateT<TypePrimT<TypeIdBool>> stateCondition_;
};

} // namespace Ko::Tesu::Sim
