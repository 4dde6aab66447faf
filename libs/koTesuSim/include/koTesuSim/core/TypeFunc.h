// Function types: the types of function values.
#pragma once

#include <koTesuSim/core/Type.h>

#include <vector>

namespace Ko::Tesu::Sim {

/// The type of a function with a result type and parameter types (a
/// parameter type may be empty). A value is a weak pointer to a Func.
class TypeFunc : public Type {
public:
    TypeFunc(const SrcRef& srcRef, const RefT<Type>& resultType, const std::vector<RefT<Type>>& paramTypes);
    ~TypeFunc() override;

    const RefT<Type>& getResultType() const noexcept { return resultType_; }
    const std::vector<RefT<Type>>& getParamTypes() const noexcept { return paramTypes_; }

    /// Equal when both result types are set and equal and every parameter
    /// pair is set on both sides and equal.
    bool operator==(const Type& other) const override;
    TypeId getId() const override;
    std::uint64_t getSize() const override;
    char* deleteData(char* data) const override;
    /// Both point to the same Func, or both are empty.
    bool isDataEqual(const char*& a, const char*& b) const override;
    /// "double(int32, vec3F)"; "double()" without parameters.
    std::string getText() const override;

private:
    RefT<Type> resultType_;
    std::vector<RefT<Type>> paramTypes_;
};

} // namespace Ko::Tesu::Sim
