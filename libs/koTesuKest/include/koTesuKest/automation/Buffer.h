// Buffer: a place of the material flow where products wait.
//
// Only its link to the project is here yet.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Buffer : public Class {
public:
    /// "TesuBuffer".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldProjectBackFields[2];

    Buffer();
    Buffer(const Buffer& src);
    ~Buffer() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "buffers"

private:
    void init();
};

} // namespace Ko::Tesu::Kest
