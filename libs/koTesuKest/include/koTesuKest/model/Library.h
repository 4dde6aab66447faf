// Library: a project whose objects other projects take copies of.
//
// Its folders and entries join with the library classes.
#pragma once

#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

class Library : public Project {
public:
    /// "TesuLibrary", below Project.
    static const Ko::Kest::ClassInfo classInfo;

    Library();
    Library(const Library& src);
    ~Library() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

} // namespace Ko::Tesu::Kest
