// Buffer: a place of the material flow where products wait.
//
// Only its links to the project and to the body or frame that carries it
// are here yet.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Buffer : public Class {
public:
    /// "TesuBuffer".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldResource; //!< "resource"
    static const char* const FieldProjectBackFields[2];
    static const char* const FieldResourceBackFields[3]; //!< {"buffers", "buffers"}: a body's or a frame's

    Buffer();
    Buffer(const Buffer& src);
    ~Buffer() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;  //!< back side of the project's "buffers"
    FieldPtrDblLinkT<Class> resource; //!< the body or frame that carries the buffer

private:
    void init();
};

} // namespace Ko::Tesu::Kest
