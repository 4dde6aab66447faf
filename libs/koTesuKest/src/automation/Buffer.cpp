/*
 * Defines a buffer of the automation model as a set of fields: two-way links to its project, its
 * resource and the operations on either side, plus plain display and snap settings. Both
 * constructors build the fields and then call init(), which sets up how the buffer leaves its
 * project.
 */
#include <koTesuKest/automation/Buffer.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/JointKinds.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Buffer::classInfo = {&Class::classInfo, "TesuBuffer"};

const char* const Buffer::FieldResource = "resource";
const char* const Buffer::FieldInOps = "inOps";
const char* const Buffer::FieldOutOps = "outOps";
const char* const Buffer::FieldSnap = "snap";
const char* const Buffer::FieldSnapAll = "snapAll";
const char* const Buffer::FieldSnapJoints = "snapJoints";
// Each list of back fields names the fields at the far end of a link and ends with nullptr, so the
// array size has to count that entry.
const char* const Buffer::FieldProjectBackFields[2] = {"buffers", nullptr};
const char* const Buffer::FieldResourceBackFields[3] = {"buffers", "buffers", nullptr};
// The names cross over: an operation found in inOps refers to this buffer by outBuf or outBufs,
// and one in outOps by inBuf or inBufs.
const char* const Buffer::FieldInOpsBackFields[3] = {"outBuf", "outBufs", nullptr};
const char* const Buffer::FieldOutOpsBackFields[3] = {"inBuf", "inBufs", nullptr};

Buffer::Buffer()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      resource(*this, FieldResource, FieldResourceBackFields, 0),
      inOps(*this, FieldInOps, FieldInOpsBackFields, Field::FlagTransient),
      outOps(*this, FieldOutOps, FieldOutOpsBackFields, Field::FlagTransient),
      disable(*this, FieldDisable),
      visible(*this, FieldVisible, 0, true),
      snap(*this, FieldSnap),
      snapAll(*this, FieldSnapAll, 0, true),
      snapJoints(*this, FieldSnapJoints) {
    init();
}

// Only the plain settings come from the source. The project, resource and operation links start
// empty, so a copy is not yet part of any project.
Buffer::Buffer(const Buffer& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      resource(*this, FieldResource, FieldResourceBackFields, 0),
      inOps(*this, FieldInOps, FieldInOpsBackFields, Field::FlagTransient),
      outOps(*this, FieldOutOps, FieldOutOpsBackFields, Field::FlagTransient),
      disable(*this, src.disable),
      visible(*this, src.visible),
      snap(*this, src.snap),
      snapAll(*this, src.snapAll),
      snapJoints(*this, src.snapJoints) {
    init();
}

Buffer::~Buffer() = default;

void Buffer::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Buffer::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Buffer::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Buffer::getClassId() const { return ClassId::Buffer; }

RefT<DataClass> Buffer::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
