// DataClass: base of every class of the simulation object model.
//
// A model object is an object-field Object that also tells its class id and
// finds the project it belongs to. Model objects are never shared by graph
// copies: copying a graph copies every model object in it.
#pragma once

#include <koKest/Object.h>
#include <koTesuKest/model/ClassId.h>

namespace Ko::Tesu::Kest {

class FieldPtrDblLink;

class DataClass : public Ko::Kest::Object {
public:
    /// "TesuDataClass", below the object-field core's Object record.
    static const Ko::Kest::ClassInfo classInfo;

    // Field names shared by several classes, declared once here.
    static const char* const FieldName;    //!< "name"
    static const char* const FieldComment; //!< "comment"
    static const char* const FieldError;   //!< "error"
    static const char* const FieldDisable; //!< "disable"
    static const char* const FieldProject; //!< "project"

    DataClass();
    /// The source's flags, no fields.
    DataClass(const DataClass& src);
    ~DataClass() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    /// False: model objects are always copied.
    bool isSharable() const override;

    virtual ClassId getClassId() const;
    /// The project (or library) that holds the object; empty when none.
    virtual RefT<DataClass> getProject() const;

    /// Empties every pointer and reference field of the object through its
    /// change protocol, so relation fields also take the object out of their
    /// partners. A field that refuses ends the run with its error.
    void unlinkAll();

protected:
    /// For a class that names how many member fields it has with those of
    /// its bases: their list takes room for exactly those at once, instead
    /// of growing as they are made (0: as it grows).
    explicit DataClass(std::uint32_t numMemberFields);

    /// Calls unlinkAll whenever `project`, a field of this object, changes
    /// from a project to none: an object that leaves its project drops all
    /// its relations. The call comes before any slot of the field's set
    /// signal.
    void unlinkOnLeave(FieldPtrDblLink& project);
};

} // namespace Ko::Tesu::Kest
