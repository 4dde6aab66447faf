// Action: an action of an object (abstract base of the actions).
//
// Only what the model core needs of it is here yet; the rest joins with its
// own classes.
#pragma once
#include <koTesuKest/model/Class.h>
#include <koKest/FieldT.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Object;

class Action : public Class {
public:
    /// "TesuAction".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2];
    static const char* const FieldObject; //!< "object"
    static const char* const FieldObjectBackFields[2];

    Action();
    /// Relations start empty.
    Action(const Action& src);
    ~Action() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;                 //!< back side of the project's "actions"
    FieldPtrDblLinkT<Ko::Tesu::Kest::Object> object; //!< the owning object (back side of its "actions")

private:
    void init();
};

} // namespace Ko::Tesu::Kest
