// Value types: every value the simulation handles (a state, an expression's
// result, an array element, a tuple member) has one. Types are immutable
// shared objects passed around in owning references.
#pragma once

#include <koTesuSim/core/Class.h>
#include <koTesuSim/core/TypeId.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

/// Base of the value types. A type knows the size of one value in packed
/// value storage (values back to back, no alignment gaps) and destroys and
/// compares values stored there.
class Type : public Class {
public:
    /// The primitive type's text; empty for array, tuple, struct and function
    /// types.
    const std::string name;

    ~Type() override;

    /// Equal types hold interchangeable values (see each class).
    virtual bool operator==(const Type& other) const = 0;
    virtual TypeId getId() const = 0;
    /// Bytes of one value in packed value storage.
    virtual std::uint64_t getSize() const = 0;
    /// Destroys the value at `data` (leaving the zero value) and returns the
    /// position after it.
    virtual char* deleteData(char* data) const = 0;
    /// Compares the values at both cursors and advances both past them,
    /// whatever the result.
    virtual bool isDataEqual(const char*& a, const char*& b) const = 0;
    /// The detailed text of messages ("vec3F[]", "( int32, double )").
    virtual std::string getText() const = 0;

protected:
    explicit Type(const std::string& name);
    // Types keep the empty source reference whatever they are given: nothing
    // reads where a type was written.
    Type(const SrcRef& srcRef, const std::string& name);
};

/// The type that `ref` holds, null for none. A RefT<Type> only ever holds a
/// Type, and a held one is not being destroyed: the type test of RefT::get,
/// which a type's id read on every operand of a compile paid for, is not
/// needed.
inline const Type* heldType(const RefT<Type>& ref) noexcept { return static_cast<const Type*>(ref.getClass()); }

/// Base of the primitive types 0 to 30 (see TypePrimT).
class TypePrim : public Type {
public:
    ~TypePrim() override;

    /// Any two primitive types of one id are equal.
    bool operator==(const Type& other) const override;
    /// The type's name.
    std::string getText() const override;

protected:
    explicit TypePrim(const char* name);
};

} // namespace Ko::Tesu::Sim

namespace Ko {

/// The table text of the type's id; for an array type the element type's
/// text followed by "[]" ("vec3f[][]", "[]" without an element type).
/// Tuple, struct and function types give "tuple", "struct" and "function".
std::string getText(const Tesu::Sim::Type& type);

} // namespace Ko
