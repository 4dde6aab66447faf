// The base of the types and the text of a type, nested arrays included.
#include <koTesuSim/core/Type.h>
#include <koTesuSim/core/TypeArray.h>

namespace Ko::Tesu::Sim {

Type::Type(const std::string& text) : name(text) {}

Type::Type(const SrcRef&, const std::string& text) : name(text) {}

Type::~Type() = default;

TypePrim::TypePrim(const char* text) : Type(text) {}

TypePrim::~TypePrim() = default;

bool TypePrim::operator==(const Type& other) const { return other.getId() == getId(); }

std::string TypePrim::getText() const { return name; }

} // namespace Ko::Tesu::Sim

namespace Ko {

std::string getText(const Tesu::Sim::Type& type) {
    using namespace Tesu::Sim;
    if (type.getId() != TypeIdArray) return getText(type.getId());
    // Nested arrays: the innermost element type's text, then "[]" per level.
    unsigned levels = 0;
    const Type* t = &type;
    while (t && t->getId() == TypeIdArray) {
        ++levels;
        auto* array = dynamic_cast<const TypeArray*>(t);
        t = array ? array->getElemType().get() : nullptr;
    }
    std::string text = t ? getText(t->getId()) : "";
    while (levels--) text += "[]";
    return text;
}

} // namespace Ko
