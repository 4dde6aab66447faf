/*
 * Defines the input and output ports as StateBase variants, each reporting its own class info and
 * exact id; only the input port adds a field, force.
 */
#include <koTesuKest/automation/InPort.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo InPort::classInfo = {&StateBase::classInfo, "TesuInPort"};
const Ko::Kest::ClassInfo OutPort::classInfo = {&StateBase::classInfo, "TesuOutPort"};

InPort::InPort() : force(*this, FieldForce) {}

// Builds force from its name, not from src.force, unlike the StateBase part.
InPort::InPort(const InPort& src) : StateBase(src), force(*this, FieldForce) {}

InPort::~InPort() = default;

const Ko::Kest::ClassInfo& InPort::getClassInfo() const { return classInfo; }

ClassId InPort::getClassId() const { return ClassId::InPort; }

OutPort::OutPort() = default;

OutPort::OutPort(const OutPort& src) : StateBase(src) {}

OutPort::~OutPort() = default;

const Ko::Kest::ClassInfo& OutPort::getClassInfo() const { return classInfo; }

ClassId OutPort::getClassId() const { return ClassId::OutPort; }

} // namespace Ko::Tesu::Kest
