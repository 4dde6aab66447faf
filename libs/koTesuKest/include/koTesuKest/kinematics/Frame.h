// Frame: a named coordinate frame fixed to a body.
//
// Only its link to the body is here yet.
#pragma once

#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Body;

class Frame : public Class {
public:
    /// "TesuFrame".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldRefCS; //!< "refCS"
    static const char* const FieldRefCSBackFields[2];

    Frame();
    Frame(const Frame& src);
    ~Frame() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the body in "refCS".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Body> refCS; //!< back side of the body's "frames"
};

} // namespace Ko::Tesu::Kest
