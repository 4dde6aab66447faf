// PortDrv: a port driver (abstract base of the port drivers).
//
// Only what the model core needs of it is here yet; the rest joins with its
// own classes.
#pragma once
#include <koTesuKest/model/Class.h>
#include <koKest/FieldT.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class PortDrv : public Class {
public:
    /// "TesuPortDrv".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2];

    PortDrv();
    /// Relations start empty.
    PortDrv(const PortDrv& src);
    ~PortDrv() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< back side of the project's "portDrvs"

private:
    void init();
};

} // namespace Ko::Tesu::Kest
