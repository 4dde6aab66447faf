// States: named values that the simulation exposes on a body, joint or
// object. StateBase is the abstract base (with the ports); State the plain
// state.
//
// Only the link to the owner is here yet.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class StateBase : public Class {
public:
    /// "TesuStateBase".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldParent; //!< "parent"

    StateBase();
    StateBase(const StateBase& src);
    ~StateBase() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the owner in "parent".
    RefT<DataClass> getProject() const override;

    /// The owner; set only through the owner's "states".
    FieldPtrDblLinkT<Class> parent;
};

class State : public StateBase {
public:
    /// "TesuState", below StateBase.
    static const Ko::Kest::ClassInfo classInfo;

    State();
    State(const State& src);
    ~State() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

} // namespace Ko::Tesu::Kest
