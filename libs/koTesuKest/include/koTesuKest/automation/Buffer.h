// Buffer: a place of the material flow where products wait, carried by a
// body or a frame.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class JointAttach;
class Operation;

/// A buffer belongs to a project (its "buffers"); its resource lists it in
/// its own "buffers"; the operations that fill or empty it are listed in
/// "inOps" and "outOps", rebuilt from the operations' saved fields. Leaving
/// the project drops every relation.
class Buffer : public Class {
public:
    /// "TesuBuffer".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldResource;              //!< "resource"
    static const char* const FieldInOps;                 //!< "inOps"
    static const char* const FieldOutOps;                //!< "outOps"
    static const char* const FieldSnap;                  //!< "snap"
    static const char* const FieldSnapAll;               //!< "snapAll"
    static const char* const FieldSnapJoints;            //!< "snapJoints"
    static const char* const FieldProjectBackFields[2];  //!< {"buffers"}
    static const char* const FieldResourceBackFields[3]; //!< {"buffers", "buffers"}: a body's or a frame's
    static const char* const FieldInOpsBackFields[3];    //!< {"outBuf", "outBufs"}
    static const char* const FieldOutOpsBackFields[3];   //!< {"inBuf", "inBufs"}

    Buffer();
    /// The plain fields and "snapJoints"; every relation starts empty.
    Buffer(const Buffer& src);
    ~Buffer() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;     //!< not saved
    FieldPtrDblLinkT<Class> resource;    //!< the body or frame that carries the buffer
    MFieldPtrDblLinkT<Operation> inOps;  //!< operations that put products here (not saved)
    MFieldPtrDblLinkT<Operation> outOps; //!< operations that take products from here (not saved)
    Ko::Kest::FieldBool disable;
    Ko::Kest::FieldBool visible; //!< true
    Ko::Kest::FieldBool snap;    //!< joints may snap into the buffer
    Ko::Kest::FieldBool snapAll; //!< true: any joint; false: "snapJoints"
    Ko::Kest::MFieldPtrT<JointAttach> snapJoints;

private:
    void init();
};

} // namespace Ko::Tesu::Kest
