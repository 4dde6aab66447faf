// Defines that refer to the model: a node define names one model object, a
// state define one state of a node (a port, a user state, or a built-in
// state chosen by name).
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Class.h>

#include <string>

namespace Ko::Tesu::Kest {

class State;

/// Names one model object, optionally restricted by "type" to a class
/// (the element name of the class itself or of a base).
class ActionScriptDefineNode : public ActionScriptDefine {
public:
    /// "TesuActionScriptDefineNode".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldType;   //!< "type"
    static const char* const FieldObject; //!< "object"

    ActionScriptDefineNode();
    /// "type"; "object" starts empty.
    ActionScriptDefineNode(const ActionScriptDefineNode& src);
    ~ActionScriptDefineNode() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldString type;
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> object;

private:
    void init();
    bool checkType(const RefT<Ko::Kest::Object>& obj) const;
};

/// Names one state. "object" is a port or user state (then "node" and
/// "state" follow its parent and name), or any other model object whose
/// built-in state is chosen by name in "state". "objectDefault" names a
/// user state as the default, followed by "nodeDefault" and
/// "stateDefault". While the define belongs to a script, the derived fields
/// refuse writes from outside.
class ActionScriptDefineState : public ActionScriptDefine {
public:
    /// "TesuActionScriptDefineState".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldTypeMask;      //!< "typeMask"
    static const char* const FieldType;          //!< "type"
    static const char* const FieldObject;        //!< "object"
    static const char* const FieldNode;          //!< "node"
    static const char* const FieldState;         //!< "state"
    static const char* const FieldObjectDefault; //!< "objectDefault"
    static const char* const FieldNodeDefault;   //!< "nodeDefault"
    static const char* const FieldStateDefault;  //!< "stateDefault"

    /// Bits of "typeMask": the kinds of object "object" may be.
    enum TypeMask : int { MaskInPort = 0x1, MaskOutPort = 0x2, MaskState = 0x4 };

    ActionScriptDefineState();
    /// "typeMask", "type", "state" and "stateDefault"; the pointers start
    /// empty.
    ActionScriptDefineState(const ActionScriptDefineState& src);
    ~ActionScriptDefineState() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldInt typeMask;
    Ko::Kest::FieldString type; //!< required value type, such as "double"; empty: any
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> object;
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> node; //!< derived
    Ko::Kest::FieldString state;                     //!< derived from a port or user state, else chosen
    Ko::Kest::FieldPtrT<State> objectDefault;
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> nodeDefault; //!< derived
    Ko::Kest::FieldString stateDefault;                     //!< derived

private:
    void init();
    bool isAttached() const;
    void onObjectSigCanSet(const Ko::Kest::FieldPtr::SigCanSetData& data);
    void onObjectSigSet(const Ko::Kest::FieldPtr::SigSetData& data);
    void onObjectDefaultSigCanSet(const Ko::Kest::FieldPtr::SigCanSetData& data);
    void onObjectDefaultSigSet(const Ko::Kest::FieldPtr::SigSetData& data);
    void onStateSigCanSet(const Ko::Kest::FieldString::SigCanSetData& data);
    void onConstraintSigSet();
    void followObject();
    void followObjectDefault();
    void updateNode(const PtrT<Ko::Kest::Object>& value);
    void updateState(const std::string& value, bool editable);
    void updateNodeDefault(const PtrT<Ko::Kest::Object>& value);
    void updateStateDefault(const std::string& value);

    Ko::Kest::ScopedConnection objectNameConn_;
    Ko::Kest::ScopedConnection objectParentConn_;
    Ko::Kest::ScopedConnection defaultNameConn_;
    Ko::Kest::ScopedConnection defaultParentConn_;
    bool nodeUpdating_ = false;
    bool stateEditable_ = false;
    bool nodeDefaultUpdating_ = false;
    bool stateDefaultUpdating_ = false;
};

} // namespace Ko::Tesu::Kest
