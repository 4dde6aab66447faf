// Tuple and struct types: values of several members of given types, stored
// back to back; a struct's members also have names.
#pragma once

#include <koTesuSim/core/Type.h>

#include <vector>

namespace Ko::Tesu::Sim {

/// A tuple type. Two tuple types are equal when they have the same id (a
/// tuple never equals a struct), as many members, and every member pair is
/// set on both sides and equal.
class TypeTuple : public Type {
public:
    TypeTuple(const SrcRef& srcRef, const std::vector<RefT<Type>>& memberTypes);
    ~TypeTuple() override;

    const std::vector<RefT<Type>>& getMemberTypes() const noexcept { return memberTypes_; }
    /// Bytes of the members' storage: the sizes of the set members added.
    std::uint64_t getDataSize() const noexcept { return dataSize_; }
    /// Byte position of member `index` in the members' storage: the sizes of
    /// the set members before it added (no alignment).
    std::uint64_t getOffset(unsigned index) const noexcept;

    bool operator==(const Type& other) const override;
    TypeId getId() const override;
    std::uint64_t getSize() const override;
    char* deleteData(char* data) const override;
    bool isDataEqual(const char*& a, const char*& b) const override;
    /// "( int32, double )"; "( )" without members.
    std::string getText() const override;

protected:
    /// Member types equal position by position (the struct test reuses it).
    bool isMembersEqual(const TypeTuple& other) const;

private:
    std::vector<RefT<Type>> memberTypes_;
    std::vector<std::uint64_t> offsets_; //!< one more than members: the last is the data size
    std::uint64_t dataSize_ = 0;
};

/// A struct type: a tuple whose i-th member is named by the i-th name.
class TypeStruct : public TypeTuple {
public:
    TypeStruct(const SrcRef& srcRef, const std::vector<RefT<Type>>& memberTypes, const std::vector<std::string>& names);
    ~TypeStruct() override;

    const std::vector<std::string>& getNames() const noexcept { return names_; }
    /// Position of the first member named exactly `name`; all bits set when
    /// there is none.
    std::uint64_t getCompIndex(const std::string& compName) const noexcept;

    /// Struct types only, with equal names and equal member types.
    bool operator==(const Type& other) const override;
    TypeId getId() const override;
    /// "{ double x, y; int32 n; }"; "{ }" without members. A member whose
    /// type object is the one of the member before shares its type text.
    std::string getText() const override;

private:
    std::vector<std::string> names_;
};

} // namespace Ko::Tesu::Sim
