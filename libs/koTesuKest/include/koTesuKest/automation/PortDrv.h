// Port drivers: they connect a running simulation with something outside
// the model's own logic (an output file, the user interface, the view). A
// driver owns its ports in the dynamic lists "inputPorts" and
// "outputPorts", which the code that handles ports finds by name.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

namespace Ko::Tesu::Kest {

class Body;

/// The abstract base. Unlike the other automation classes a driver keeps
/// its fields when it leaves its project.
class PortDrv : public Class {
public:
    /// "TesuPortDrv".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2]; //!< {"portDrvs"}
    static const char* const FieldInputPorts;           //!< "inputPorts"
    static const char* const FieldOutputPorts;          //!< "outputPorts"

    ~PortDrv() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project; //!< not saved
    Ko::Kest::FieldBool disable;

protected:
    PortDrv();
    /// "disable"; "project" starts empty.
    PortDrv(const PortDrv& src);
};

/// Writes to an output file.
class PortDrvOutFile : public PortDrv {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuPortDrvOutFile"

    PortDrvOutFile();
    PortDrvOutFile(const PortDrvOutFile& src);
    ~PortDrvOutFile() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
};

/// Exchanges values with the user interface.
class PortDrvUI : public PortDrv {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuPortDrvUI"
    static const char* const FieldOn;           //!< "on"
    static const char* const FieldAll;          //!< "all"
    static const char* const FieldBodies;       //!< "bodies"

    PortDrvUI();
    PortDrvUI(const PortDrvUI& src);
    ~PortDrvUI() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldBool on;  //!< true
    Ko::Kest::FieldBool all; //!< true
    Ko::Kest::MFieldPtrT<Body> bodies;
};

/// Fits bodies into the view.
class PortDrvZoomToFit : public PortDrv {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuPortDrvZoomToFit"
    static const char* const FieldOn;           //!< "on"
    static const char* const FieldBodies;       //!< "bodies"
    static const char* const FieldLOS;          //!< "los"
    static const char* const FieldUp;           //!< "up"

    PortDrvZoomToFit();
    PortDrvZoomToFit(const PortDrvZoomToFit& src);
    ~PortDrvZoomToFit() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldBool on; //!< true
    Ko::Kest::MFieldPtrT<Body> bodies;
    Ko::Kest::MFieldReals los; //!< line of sight, three values
    Ko::Kest::MFieldReals up;  //!< up direction, three values
};

} // namespace Ko::Tesu::Kest
