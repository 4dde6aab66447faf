// Watch: names one state to be observed, either a state object itself or a
// model object with the name of one of its states, and keeps the node that
// carries the state and whether the state belongs to the object model.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koKest/ScopedConnection.h>
#include <koTesuKest/model/Class.h>

#include <string>

namespace Ko::Tesu::Kest {

class Watch : public Ko::Kest::Object {
public:
    /// "TesuWatch", without a parent record.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldObject;   //!< "object"
    static const char* const FieldNode;     //!< "node"
    static const char* const FieldState;    //!< "state"
    static const char* const FieldType;     //!< "type"
    static const char* const FieldN;        //!< "n"
    static const char* const FieldValue;    //!< "value"
    static const char* const FieldReadOnly; //!< "readOnly"
    static const char* const FieldInKest;   //!< "inKest"

    explicit Watch(const RefT<Ko::Tesu::Kest::Class>& object = RefT<Ko::Tesu::Kest::Class>(),
                   const std::string& state = std::string());
    /// "object" and "state"; the presentation fields at their defaults.
    Watch(const Watch& src);
    ~Watch() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;

    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> object; //!< the watched object
    Ko::Kest::FieldPtrT<Ko::Tesu::Kest::Class> node;   //!< derived: carrier of the state (not saved)
    Ko::Kest::FieldString state;                       //!< the state's name; follows a state object
    Ko::Kest::FieldString type;                        //!< for presenters (not saved)
    Ko::Kest::FieldString n;                           //!< for presenters (not saved)
    Ko::Kest::FieldString value;                       //!< for presenters (not saved)
    Ko::Kest::FieldBool readOnly;                      //!< for presenters (not saved)
    /// Derived: the state is a state object or a field of the object that
    /// is also a built-in state of its class (not saved).
    Ko::Kest::FieldBool inKest;

private:
    void init(const RefT<Ko::Tesu::Kest::Class>& obj);
    void updateNode();
    void updateState();
    void updateInKest();
    void onObjectSigSet();
    void onObjectSigLost();
    void disconnectStateObject();

    bool nodeGuard_ = false;
    bool stateGuard_ = false;
    bool inKestGuard_ = false;
    Ko::Kest::ScopedConnection parentSetConn_;
    Ko::Kest::ScopedConnection parentLostConn_;
    Ko::Kest::ScopedConnection nameSetConn_;
};

} // namespace Ko::Tesu::Kest
