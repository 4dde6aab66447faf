#include <koTesuKest/model/DataClass.h>

#include <koKest/CloneOf.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koUtil/Check.h>

#include "model/DblLink.h"
#include "model/FieldCast.h"

namespace Ko::Tesu::Kest {

// The parent is a record of another library: its address is a constant that
// the dynamic linker fills in before any code of this library runs.
const Ko::Kest::ClassInfo DataClass::classInfo = {&Ko::Kest::Object::classInfo, "TesuDataClass"};

const char* const DataClass::FieldName = "name";
const char* const DataClass::FieldComment = "comment";
const char* const DataClass::FieldError = "error";
const char* const DataClass::FieldDisable = "disable";
const char* const DataClass::FieldProject = "project";

DataClass::DataClass() : Ko::Kest::Object(0) {}

DataClass::DataClass(std::uint32_t numMemberFields) : Ko::Kest::Object(0, numMemberFields) {}

DataClass::DataClass(const DataClass& src) : Ko::Kest::Object(src) {}

DataClass::~DataClass() = default;

const Ko::Kest::ClassInfo& DataClass::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> DataClass::clone() const { return Ko::Kest::cloneOf(*this); }

bool DataClass::isSharable() const { return false; }

ClassId DataClass::getClassId() const { return ClassId::DataClass; }

RefT<DataClass> DataClass::getProject() const { return RefT<DataClass>(); }

void DataClass::unlinkAll() {
    using namespace Ko::Kest;
    // A partner may hold this object's last reference.
    detail::KeepAlive keep(*this);
    const std::uint64_t num = getNumFields();
    for (std::uint64_t i = 0; i < num && i < getNumFields(); ++i) {
        if (!mayHoldObjects(i)) continue;
        // A field about to change is held first: the change may take dynamic
        // fields out of the list. Only that one: a reference writes to its
        // field, and an object leaving its project (every second body of a
        // big project being destroyed) would write a cache line per field.
        // Only fields are listed, so the cast needs no type check (a checked
        // one meets a new field class at nearly every position): a field
        // whose destruction reached Ko::Class is no field any more.
        Ko::Class* listed = getField(i).getClass();
        if (!listed || listed->isDestroyed()) continue;
        Field* field = static_cast<Field*>(listed);
        switch (field->getType()) {
            case Field::TypePtr:
                if (auto* f = detail::castField<FieldBaseT<FieldTypePtr>>(field); f && f->get().getClass()) {
                    const RefT<Field> hold = getField(i);
                    f->set(PtrT<Object>());
                }
                break;
            case Field::TypeRef:
                if (auto* f = detail::castField<FieldBaseT<FieldTypeRef>>(field); f && f->get().getClass()) {
                    const RefT<Field> hold = getField(i);
                    f->set(RefT<Object>());
                }
                break;
            case Field::TypePtrs:
                if (auto* f = detail::castField<MFieldBaseT<FieldTypePtrs>>(field); f && f->getNum()) {
                    const RefT<Field> hold = getField(i);
                    f->clear();
                }
                break;
            case Field::TypeRefs:
                if (auto* f = detail::castField<MFieldBaseT<FieldTypeRefs>>(field); f && f->getNum()) {
                    const RefT<Field> hold = getField(i);
                    f->clear();
                }
                break;
            default: break;
        }
    }
}

void DataClass::unlinkOnLeave(FieldPtrDblLink& project) {
    // The field reacts itself, before the slots of its set signal: a slot
    // would cost every model object a slot state.
    KO_CHECK(&project.getObj() == this);
    project.unlinksOwnerOnLeave_ = true;
}

} // namespace Ko::Tesu::Kest
