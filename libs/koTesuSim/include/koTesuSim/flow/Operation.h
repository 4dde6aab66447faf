// Operations of the material flow and the base of those that wait for a
// condition.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

#include <string>

namespace Ko::Kest {
struct ClassInfo;
}

namespace Ko::Tesu::Sim {

/// An operation of the material flow; values of type "operation" (27) point to it.
class Operation : public Node {
public:
    /// The next node of the project's list of its kind.
    const RefT<Operation>& getNext() const noexcept { return next_; }

    static const char* const StateInBuf;   //!< "inBuf"
    static const char* const StateInBufs;  //!< "inBufs"
    static const char* const StateMount;   //!< "mount"
    static const char* const StateOutBuf;  //!< "outBuf"
    static const char* const StateOutBufs; //!< "outBufs"

    TypeId getTypeId() const override;

protected:
    Operation(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Operation(const Operation& source, ProjectImg& image, unsigned index);
    ~Operation() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    template <class, class>
    friend class NodeListT;

    RefT<Operation> next_;
    PtrT<Operation> prev_;
};

/// An operation that runs when its condition holds.
class CondOp : public Operation {
public:
    static const char* const StateCondition; //!< "condition"

protected:
    CondOp(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~CondOp() override;

    /// Registers "id" and "name" under the record of the operations and
    /// "condition" under `classInfo`, once per record.
    static void initBuiltInStatesDB(const Ko::Kest::ClassInfo& classInfo);
};

} // namespace Ko::Tesu::Sim
