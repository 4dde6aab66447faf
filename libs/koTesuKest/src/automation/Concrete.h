// The three overrides every concrete model class of this area repeats: its
// class record, a clone by its copy constructor plus the source's dynamic
// fields, and its class id.
#pragma once

#define KO_TESU_KEST_CONCRETE(Cls, Id)                                         \
    const Ko::Kest::ClassInfo& Cls::getClassInfo() const { return classInfo; } \
    RefT<Ko::Kest::Object> Cls::clone() const {                                \
        RefT<Ko::Kest::Object> obj(new Cls(*this));                            \
        obj->copyFields(*this);                                                \
        return obj;                                                            \
    }                                                                          \
    ClassId Cls::getClassId() const { return ClassId::Id; }
