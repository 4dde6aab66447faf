// Operation: an operation of the material flow (abstract base), and the
// process that groups operations.
//
// Only what the model core needs of it is here yet; the rest joins with its
// own classes.
#pragma once
#include <koTesuKest/model/Class.h>
#include <koKest/FieldT.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Operation : public Class {
public:
    /// "TesuOperation".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2];
    static const char* const FieldParent; //!< "parent"
    static const char* const FieldParentBackFields[3];

    Operation();
    /// Relations start empty.
    Operation(const Operation& src);
    ~Operation() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "operations"
    FieldPtrDblLinkT<Class> parent;  //!< the process or project that lists it

private:
    void init();
};

/// A process: an operation that runs the operations it lists.
class Process : public Operation {
public:
    /// "TesuProcess".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldOperations;              //!< "operations"
    static const char* const FieldOperationsBackFields[2]; //!< {"parent"}

    Process();
    /// Relations start empty.
    Process(const Process& src);
    ~Process() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    MFieldPtrDblLinkT<Operation> operations; //!< the operations of the process
};

} // namespace Ko::Tesu::Kest
