// Ports: the states through which values enter (InPort) or leave (OutPort)
// a simulation. A port driver owns its ports in its dynamic lists
// "inputPorts" and "outputPorts". Both classes are bases of port classes
// made elsewhere; they are never made on their own.
#pragma once

#include <koTesuKest/automation/StateBase.h>

namespace Ko::Tesu::Kest {

class InPort : public StateBase {
public:
    /// "TesuInPort", below StateBase.
    static const Ko::Kest::ClassInfo classInfo;

    InPort();
    /// The base's fields; "force" starts false whatever the source holds.
    InPort(const InPort& src);
    ~InPort() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldBool force;
};

class OutPort : public StateBase {
public:
    /// "TesuOutPort", below StateBase.
    static const Ko::Kest::ClassInfo classInfo;

    OutPort();
    OutPort(const OutPort& src);
    ~OutPort() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    ClassId getClassId() const override;
};

} // namespace Ko::Tesu::Kest
