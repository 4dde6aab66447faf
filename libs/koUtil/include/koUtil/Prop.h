// Observable properties: a Ko::PropT holds one value, belongs to a Ko::Object
// and emits sigCanSet before every change (a slot refuses by raising, by
// convention Ko::ErrorPropLocked) and sigSet after it. Properties take no
// lock: a property and its slots are used by one thread at a time.
#pragma once

#include <koUtil/Class.h>

namespace Ko {

/// Base of every class that owns properties.
class Object : public Class {
public:
    Object() = default;
    ~Object() override;
};

/// Untyped base of a property: knows its owner, a property being a member of
/// its owner and living exactly as long.
class Prop {
public:
    Object& getObj() noexcept { return *obj_; }
    const Object& getObj() const noexcept { return *obj_; }

    Prop(const Prop&) = delete;
    Prop& operator=(const Prop&) = delete;

protected:
    explicit Prop(Object& obj) noexcept : obj_(&obj) {}
    virtual ~Prop() = default;

private:
    Object* obj_;
};

template <class T>
class PropT : public Prop {
public:
    using Value = T;

    struct SigCanSetData : SigVoidData {
        explicit SigCanSetData(const T& v) : value(v) {}
        const T& value; // the value about to be stored
    };
    struct SigSetData : SigVoidData {
        explicit SigSetData(const T& v) : oldValue(v) {}
        const T& oldValue; // the value replaced
    };

    /// No signal is emitted for the initial value.
    PropT(Object& obj, const T& value) : Prop(obj), value_(value) {}
    explicit PropT(Object& obj) : Prop(obj), value_() {}
    ~PropT() override = default;

    const T& get() const noexcept { return value_; }

    /// Emits sigCanSet (a slot's exception leaves the value unchanged), stores
    /// value, emits sigSet with the old value; also when value equals the
    /// current one.
    void set(const T& value) {
        {
            SigCanSetData canSet(value);
            sigCanSet.emit(canSet);
        }
        T oldValue(value_);
        value_ = value;
        SigSetData setData(oldValue);
        sigSet.emit(setData);
    }

private:
    T value_;

public:
    SignalT<SigCanSetData> sigCanSet;
    SignalT<SigSetData> sigSet;
};

/// Sets a flag for its scope, so a handler does not re-enter itself while it
/// writes a value back; the flag is false afterwards, whatever it was before.
class LockBool {
public:
    explicit LockBool(bool& flag) noexcept : flag_(&flag) { flag = true; }
    ~LockBool() { *flag_ = false; }
    LockBool(const LockBool&) = delete;
    LockBool& operator=(const LockBool&) = delete;

private:
    bool* flag_;
};

/// Sets a bool property through set for its scope (others watch the busy state
/// through sigSet), and false again at the end unless the property's owner is
/// gone by then. A slot refusing true raises out of the constructor; one
/// refusing false at the end cannot raise out of a destructor and is reported
/// to the standard error stream.
class LockPropBool {
public:
    explicit LockPropBool(PropT<bool>& prop);
    ~LockPropBool();
    LockPropBool(const LockPropBool&) = delete;
    LockPropBool& operator=(const LockPropBool&) = delete;

private:
    PropT<bool>* prop_;
    PtrT<Object> obj_;
};

} // namespace Ko
