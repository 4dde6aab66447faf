// Defines of an action script: named values that the script text refers to
// as ">>>name<<<". ActionScriptDefine is the abstract base; a constant
// define holds a value of a script value type and writes it as script
// source into "text".
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>

#include <string>

namespace Ko::Tesu::Kest {

class ActionScript;

class ActionScriptDefine : public DataClass {
public:
    /// "TesuActionScriptDefine".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const LeftDelim;                //!< ">>>"
    static const char* const RightDelim;               //!< "<<<"
    static const char* const FieldAction;              //!< "action"
    static const char* const FieldActionBackFields[2]; //!< {"defines"}
    static const char* const FieldLabel;               //!< "label"

    ~ActionScriptDefine() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The project of the owning script; empty without one.
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<ActionScript> action; //!< the owning script (not saved)
    Ko::Kest::FieldString name;            //!< the name the script text uses
    Ko::Kest::FieldString label;
    Ko::Kest::FieldString comment;

protected:
    ActionScriptDefine();
    /// "name", "label" and "comment"; "action" starts empty.
    ActionScriptDefine(const ActionScriptDefine& src);
};

/// A constant. "type" selects the kind of the dynamic field "value" (bool,
/// int, real, string or a fixed number of reals), which the define makes
/// and replaces itself; every change of the value rewrites "text".
class ActionScriptDefineConst : public ActionScriptDefine {
public:
    /// "TesuActionScriptDefineConst".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldType;  //!< "type"
    static const char* const FieldText;  //!< "text"
    static const char* const FieldValue; //!< "value"

    ActionScriptDefineConst();
    /// "type" and "text", and a value field of the type's kind at its
    /// default.
    ActionScriptDefineConst(const ActionScriptDefineConst& src);
    ~ActionScriptDefineConst() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// A copy holding one "value" field with the source's value.
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldString type;
    Ko::Kest::FieldString text; //!< the value as script source

private:
    void init();
    /// Makes "value" fit "type": keeps a fitting field, else replaces it.
    void updateValueField();
    /// Connects the value handler to the first "value" field when it fits
    /// "type"; false when it does not.
    bool connectValueField();
    /// Writes the value as "text"; `changed` tells whether the write
    /// changed the value.
    void onValueSigSet(bool changed);

    Ko::Kest::ScopedConnection valueConn_;
    std::string madeText_; //!< the "text" the value made last
};

} // namespace Ko::Tesu::Kest
