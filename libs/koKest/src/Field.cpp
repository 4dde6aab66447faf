#include <koKest/Field.h>

#include <koKest/Object.h>

namespace Ko::Kest {

Field::Field(Object& owner, const char* name, std::uint32_t flags)
    : Class(), Flags(flags), owner_(owner), name_(name ? name : "") {}

Field::Field(Object& owner, const Field& src) : Class(), Flags(src.getFlags()), owner_(owner), name_(src.name_) {}

Field::~Field() = default;

void Field::reg() { reg(owner_.getNumFields()); }

void Field::reg(std::uint64_t index) {
    try {
        owner_.addField(*this, index);
    } catch (...) {
        // reg ends the constructors of the concrete fields, so a slot that
        // raised here makes the construction fail: the field must not stay
        // listed in its owner.
        owner_.dropFailedField(*this);
        throw;
    }
}

void Field::unreg() {
    if (isAllocated()) return;
    setFlags(FlagUnreg);
    owner_.removeField(*this);
}

} // namespace Ko::Kest
