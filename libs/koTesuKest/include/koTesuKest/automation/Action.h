// Action: anything that acts on the model while a simulation runs (the
// controllers and the action scripts); the abstract base of them.
#pragma once

#include <koKest/FieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Object;

/// An action belongs to one project (through the project's "actions") and
/// may be attached to one scene object (through the object's "actions").
/// When it leaves its project it drops every relation it has.
class Action : public Class {
public:
    /// "TesuAction".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2]; //!< {"actions"}
    static const char* const FieldObject;               //!< "object"
    static const char* const FieldObjectBackFields[2];  //!< {"actions"}

    ~Action() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;                 //!< back side of the project's "actions" (not saved)
    FieldPtrDblLinkT<Ko::Tesu::Kest::Object> object; //!< back side of the object's "actions" (not saved)
    Ko::Kest::FieldBool disable;                     //!< switched off; only stored here

protected:
    Action();
    /// "disable"; the relations start empty.
    Action(const Action& src);

private:
    void init();
};

} // namespace Ko::Tesu::Kest
