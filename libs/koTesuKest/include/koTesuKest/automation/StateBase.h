// States declared by the model: a user state (State) owned by a model
// object, and the input and output ports (InPort.h) owned by port drivers.
// The "name" of the declaration names the state on its parent's node.
#pragma once

#include <koKest/FieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

/// The abstract base of the declarations.
class StateBase : public Class {
public:
    /// "TesuStateBase".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldParent;   //!< "parent"
    static const char* const FieldType;     //!< "type"
    static const char* const FieldValue;    //!< "value"
    static const char* const FieldReadOnly; //!< "readOnly"
    static const char* const FieldForce;    //!< "force" (of InPort)

    ~StateBase() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override = 0;
    /// The project of the owner in "parent".
    RefT<DataClass> getProject() const override;

    /// The owner; kept in step by the owner's list ("states", or a port
    /// driver's port lists), not saved.
    FieldPtrDblLinkT<Class> parent;
    Ko::Kest::FieldBool disable;
    Ko::Kest::FieldString type;  //!< value type as a script type text, such as "double"
    Ko::Kest::FieldString value; //!< the value as text
    Ko::Kest::FieldBool readOnly;

protected:
    StateBase();
    /// The plain fields; "parent" starts empty.
    StateBase(const StateBase& src);
};

/// A user state of a model object.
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
