// Fields: named, typed, flagged value slots of model objects.
//
// Every field is a reference-counted object that knows its owner and its
// name, tells its type at run time, copies itself into another object and
// takes over the values of another field of its type. Generic code works on
// fields through this base and the type id and casts to the typed templates
// (FieldT.h, MFieldT.h) when it needs the values.
//
// The change protocol every typed field follows:
//   1. emit the can-change signal (a slot refuses by raising; nothing changed),
//   2. keep the values about to be replaced,
//   3. store the new values,
//   4. call the virtual change hook with the old values,
//   5. emit the change signal with the old values,
//   6. release the kept old values.
// An equal value is not skipped. Every change operation has a `can` twin
// that answers false exactly where the change would raise.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/Flags.h>

#include <cstdint>
#include <string>

namespace Ko::Kest {

class Object;

namespace detail {
/// One name as every field of that name shares it: the table of names in
/// Field.cpp makes, counts and drops them under its lock.
struct FieldName {
    std::string text;
    std::uint32_t uses = 0; //!< the dynamic fields holding the name
    bool lasting = false;   //!< a member field's name, kept until the process ends
};
} // namespace detail

class Field : public Class, public Flags {
public:
    /// The twelve field types; id n + 6 is the multi-value form of id n.
    enum Type : std::int32_t {
        TypeBool = 1,
        TypeInt = 2,
        TypeReal = 3,
        TypeString = 4,
        TypePtr = 5,
        TypeRef = 6,
        TypeBools = 7,
        TypeInts = 8,
        TypeReals = 9,
        TypeStrings = 10,
        TypePtrs = 11,
        TypeRefs = 12,
    };

    /// Bits of the field's flag word. Other bits stay with the field and are
    /// copied with it.
    enum Flag : std::uint32_t {
        /// Run-time state: not written to object files, not watched for
        /// modification.
        FlagTransient = 1,
        /// Left out when an object's dynamic fields are copied.
        FlagNoCopy = 2,
        /// Set by unreg when a member field took itself out of its owner.
        FlagUnreg = 8,
        /// Multi-value fields: the number of values never changes.
        FlagFix = 16,
    };

    /// Does not register the field: the concrete field classes do that as
    /// the last step of their constructors.
    Field(Object& owner, const char* name, std::uint32_t flags);
    /// For a new owner: the source's name and flag word.
    Field(Object& owner, const Field& src);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    /// Does not take the field out of its owner's list.
    ~Field() override;

    Object& getObj() { return owner_; }
    const Object& getObj() const { return owner_; }
    const std::string& getName() const {
        return reinterpret_cast<const detail::FieldName*>(name_ & ~CountedName)->text;
    }

    bool isTransient() const { return testFlags(FlagTransient); }

    /// Creates a copy of this field (same name, flags and values, no slots)
    /// at the end of newOwner's field list.
    virtual PtrT<Field> copy(Object& newOwner) const = 0;
    virtual Type getType() const = 0;
    /// Takes over the values of a field of the same type through the change
    /// protocol; ErrorTypeMismatch for a field of another type.
    virtual void copyValues(const Field& src) = 0;

protected:
    /// Appends the field to its owner's list.
    void reg();
    /// Inserts the field at `index` of its owner's list.
    void reg(std::uint64_t index);
    /// A member field takes itself out of its owner's list and sets
    /// FlagUnreg; a dynamic field stays.
    void unreg();

private:
    /// Tag of name_: the field holds one of its name's counted uses.
    static constexpr std::uintptr_t CountedName = 1;

    /// Every field of a name shares one copy of it. A member field (built
    /// inside its object: every object of a class repeats the names of its
    /// members) keeps the name until the process ends and counts nothing; a
    /// dynamic one counts its use, so that names made at run time go with
    /// the last field of the name.
    void setName(const char* name);

    Object& owner_;
    /// The detail::FieldName's address, with CountedName set for a dynamic
    /// field.
    std::uintptr_t name_;
};

/// Base of the fields holding several values.
class MField : public Field {
public:
    using Field::Field;

    bool isFix() const { return testFlags(FlagFix); }
    virtual std::uint64_t getNum() const = 0;
};

} // namespace Ko::Kest
