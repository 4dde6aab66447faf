// Function types: equal when the result and every parameter type are.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/TypeFunc.h>

namespace Ko::Tesu::Sim {

// Describes a function type by its result type and ordered parameter types, and handles its
// values, each stored in packed data as a PtrT<Func>. The base gets an empty name because getText
// composes the text from the parts.
TypeFunc::TypeFunc(const SrcRef& srcRef, const RefT<Type>& resultType, const std::vector<RefT<Type>>& paramTypes)
    : Type(srcRef, std::string()), resultType_(resultType), paramTypes_(paramTypes) {}

TypeFunc::~TypeFunc() = default;

bool TypeFunc::operator==(const Type& other) const {
    if (other.getId() != TypeIdFunc) return false;
    auto* func = dynamic_cast<const TypeFunc*>(&other);
    // A type without a result type equals nothing, itself included.
    if (!func || !resultType_ || !func->resultType_ || !(*resultType_ == *func->resultType_)) return false;
    // The sizes must match before the loop, which uses one index for both lists.
    if (paramTypes_.size() != func->paramTypes_.size()) return false;
    for (std::size_t i = 0; i < paramTypes_.size(); ++i) {
        const RefT<Type>& a = paramTypes_[i];
        const RefT<Type>& b = func->paramTypes_[i];
        if (!a || !b || !(*a == *b)) return false;
    }
    return true;
}

TypeId TypeFunc::getId() const { return TypeIdFunc; }

std::uint64_t TypeFunc::getSize() const { return Packed<PtrT<Func>>::size; }

char* TypeFunc::deleteData(char* data) const { return Packed<PtrT<Func>>::destroy(data); }

bool TypeFunc::isDataEqual(const char*& a, const char*& b) const {
    bool equal = Packed<PtrT<Func>>::equal(a, b);
    // Both positions move on even after a difference, so they point at the next member either way.
    a += Packed<PtrT<Func>>::size;
    b += Packed<PtrT<Func>>::size;
    return equal;
}

std::string TypeFunc::getText() const {
    std::string text = resultType_ ? resultType_->getText() : std::string("???");
    text += "(";
    for (std::size_t i = 0; i < paramTypes_.size(); ++i) {
        if (i > 0) text += ", ";
        text += paramTypes_[i] ? paramTypes_[i]->getText() : std::string("???");
    }
    return text + ")";
}

} // namespace Ko::Tesu::Sim
