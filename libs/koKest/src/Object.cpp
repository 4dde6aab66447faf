#include <koKest/Object.h>

#include <koKest/CloneOf.h>
#include <koKest/Field.h>

#include <koUtil/Ptr.h>
#include <koUtil/ThreadListeners.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace Ko::Kest {

namespace {

/// One test of a bit for the four types, as every member field that
/// registers asks it.
bool holdsObjects(Field::Type t) {
    constexpr std::uint32_t objectTypes =
        (1u << Field::TypePtr) | (1u << Field::TypeRef) | (1u << Field::TypePtrs) | (1u << Field::TypeRefs);
    return ((objectTypes >> (static_cast<std::uint32_t>(t) & 31)) & 1) != 0;
}

/// `mask` with a bit `bit` inserted at position `at` (below 64), the bits
/// from there on one higher.
std::uint64_t insertBit(std::uint64_t mask, std::uint64_t at, bool bit) {
    const std::uint64_t low = (std::uint64_t(1) << at) - 1;
    return (mask & low) | ((mask & ~low) << 1) | (std::uint64_t(bit) << at);
}

/// `mask` without the bit at position `at` (below 64), the bits above it
/// one lower; the top bit, whose field is not tracked, becomes set.
std::uint64_t eraseBit(std::uint64_t mask, std::uint64_t at) {
    const std::uint64_t low = (std::uint64_t(1) << at) - 1;
    return (mask & low) | ((mask >> 1) & ~low) | (std::uint64_t(1) << 63);
}

/// Where the objects of one class hold the first field of a name. Fields
/// register in the same order in every object of a class, so in objects
/// whose fields were only ever appended a member field found at a position
/// in one stands at that position in the next, with no field of its name
/// before it; a search reads every field before it, each in a cache line of
/// its own. Kept by the object's class and the address and length of the
/// name's text (callers name fields by literals; the text is compared, as
/// a buffer may come again with other text).
///
/// Never kept: a dynamic field (another object of the class may carry other
/// dynamic fields before it) and a position found past an entry the search
/// skipped (a field being destroyed, that is live in the next object).
/// Never used in an object with fields inserted or taken out, nor once a
/// loaded module went since it was kept: the records of its classes may
/// stand at the addresses of another's. Per thread, so that no lock is
/// needed.
struct FieldIndexHint {
    const std::type_info* type = nullptr;
    const char* text = nullptr;
    std::size_t size = 0;
    std::uint64_t index = 0;
    std::uint32_t epoch = 0; //!< of the class records, when kept
};

constexpr unsigned FieldIndexHintBits = 8;
thread_local FieldIndexHint t_fieldIndexHints[1u << FieldIndexHintBits];

FieldIndexHint& fieldIndexHintFor(const std::type_info& type, std::string_view name) noexcept {
    // Literals of a source stand a few bytes apart: every bit of the text's
    // address counts.
    const std::uint64_t key = (std::uint64_t(reinterpret_cast<std::uintptr_t>(name.data())) * 0x9E3779B97F4A7C15ull) ^
                              std::uint64_t(reinterpret_cast<std::uintptr_t>(&type)) ^ name.size();
    return t_fieldIndexHints[(key * 0xC2B2AE3D27D4EB4Full) >> (64 - FieldIndexHintBits)];
}

/// Whether the field at `obj` (a listed entry) is named `name`: the sizes
/// first, as most names differ in them.
bool isNamed(const Class& obj, std::string_view name) noexcept {
    const std::string& own = static_cast<const Field&>(obj).getName();
    return own.size() == name.size() && std::memcmp(own.data(), name.data(), name.size()) == 0;
}

Ko::ThreadListeners<FieldListListener>& fieldListListenersOfThread() {
    thread_local Ko::ThreadListeners<FieldListListener> listeners;
    return listeners;
}

/// Out of line, as hardly any object reports its field list: the hot path
/// of a member field's registration keeps its registers.
[[gnu::noinline]] void tellFieldAdded(Object& obj, const Object::SigAddFieldData& data) {
    fieldListListenersOfThread().tell([&](FieldListListener& l) { l.onFieldAdded(obj, data); });
}

[[gnu::noinline]] void tellFieldRemoved(Object& obj, const Object::SigRemoveFieldData& data) {
    fieldListListenersOfThread().tell([&](FieldListListener& l) { l.onFieldRemoved(obj, data); });
}

} // namespace

void listenToFieldLists(FieldListListener& listener) { fieldListListenersOfThread().add(listener); }

void unlistenToFieldLists(FieldListListener& listener) noexcept { fieldListListenersOfThread().remove(listener); }

const ClassInfo Object::classInfo = {nullptr, "Kest_Object"};

// The field list

Object::Fields::Fields(const Fields& other) {
    reserve(other.size_);
    for (const RefT<Field>& ref : other) ::new (data_ + size_++) RefT<Field>(ref);
}

Object::Fields::~Fields() {
    // Released in list order before the storage goes: a field that dies
    // may walk the list, whose entries all stay readable meanwhile (those
    // released empty).
    for (std::uint32_t i = 0; i < size_; ++i) data_[i].reset();
    std::destroy_n(data_, size_);
    std::allocator<RefT<Field>>().deallocate(data_, capacity_);
}

RefT<Field>* Object::Fields::grown(std::size_t num, std::size_t at, std::size_t gap) {
    if (num > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("Ko::Kest::Object::Fields");
    RefT<Field>* made = std::allocator<RefT<Field>>().allocate(num);
    // Moving a reference relinks it in its field's pointer list and raises
    // nothing.
    for (std::uint32_t i = 0; i < size_; ++i) {
        ::new (made + i + (i < at ? 0 : gap)) RefT<Field>(std::move(data_[i]));
        data_[i].~RefT<Field>();
    }
    std::allocator<RefT<Field>>().deallocate(data_, capacity_);
    return made;
}

void Object::Fields::reserve(std::size_t num) {
    if (num <= capacity_) return;
    data_ = grown(num, size_, 0);
    capacity_ = static_cast<std::uint32_t>(num);
}

void Object::Fields::appendUnshared(Field& field) {
    if (size_ == capacity_) reserve(std::max<std::size_t>(2 * std::size_t(capacity_), 1));
    ::new (data_ + size_) RefT<Field>(field, RefT<Field>::Unshared());
    ++size_;
}

// Out of line: only fields added after the object was built take this way,
// and the moves it brings in would cost every appended member field
// registers.
[[gnu::noinline]] void Object::Fields::insert(std::size_t index, Field& field) {
    if (size_ == capacity_) {
        const std::size_t num = std::max<std::size_t>(2 * std::size_t(capacity_), 1);
        data_ = grown(num, index, 1);
        capacity_ = static_cast<std::uint32_t>(num);
    } else if (index < size_) {
        // One place up from the end, as a vector's insert moves them.
        ::new (data_ + size_) RefT<Field>(std::move(data_[size_ - 1]));
        std::move_backward(data_ + index, data_ + size_ - 1, data_ + size_);
        data_[index].~RefT<Field>();
    }
    ::new (data_ + index) RefT<Field>(field);
    ++size_;
}

RefT<Field> Object::Fields::take(std::size_t index) noexcept {
    RefT<Field> taken(std::move(data_[index]));
    std::move(data_ + index + 1, data_ + size_, data_ + index);
    data_[--size_].~RefT<Field>();
    return taken;
}

// The object

Object::Object(std::uint32_t flags) : Class(), Flags(flags) {}

Object::Object(std::uint32_t flags, std::uint32_t numMemberFields) : Class(), Flags(flags) {
    fields_.reserve(numMemberFields);
}

Object::Object(const Object& src) : Class(), Flags(src.getFlags()) {}

Object::~Object() = default;

const ClassInfo& Object::getClassInfo() const { return classInfo; }

RefT<Object> Object::clone() const { return Ko::Kest::cloneOf(*this); }

std::uint64_t Object::findFieldIndex(std::string_view name) const {
    const Fields& refs = fields_;
    const std::type_info* type = nullptr;
    FieldIndexHint* hint = nullptr;
    std::uint32_t epoch = 0;
    if (!hasMovedFields()) {
        type = &typeid(*this);
        epoch = Ko::detail::g_typeEpoch.load(std::memory_order_relaxed);
        hint = &fieldIndexHintFor(*type, name);
        const FieldIndexHint seen = *hint;
        if (seen.type == type && seen.text == name.data() && seen.size == name.size() && seen.epoch == epoch &&
            seen.index < refs.size()) {
            const Class* obj = refs[seen.index].getClass();
            if (obj && !obj->isDestroyed() && !obj->isAllocated() && isNamed(*obj, name)) return seen.index;
        }
    }
    bool skipped = false;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        // Only fields are listed, so the cast needs no type check: a field
        // whose destruction reached Ko::Class is no field any more, and its
        // name is gone.
        const Class* obj = refs[i].getClass();
        if (!obj || obj->isDestroyed()) {
            skipped = true;
            continue;
        }
        if (isNamed(*obj, name)) {
            if (hint && !skipped && !obj->isAllocated())
                *hint = FieldIndexHint{type, name.data(), name.size(), i, epoch};
            return i;
        }
    }
    return NoIndex;
}

bool Object::isSharable() const { return true; }

void Object::prefetchFields(FieldsAhead which, int step) const noexcept {
    const Fields& refs = fields_;
    const std::uint64_t num = refs.size();
    if (step == 0) {
        __builtin_prefetch(&fields_);
        __builtin_prefetch(&objectFields_);
        return;
    }
    const auto ask = [&](std::uint64_t i) {
        if (step == 1) {
            __builtin_prefetch(&refs[i]);
        } else if (const char* f = reinterpret_cast<const char*>(refs[i].getClass())) {
            // What a walk reads or writes of a field: its class (through the
            // virtual table) and its value, behind the field's header, all
            // within its first 128 bytes. Objects stand 16 bytes apart, so a
            // field may start anywhere in a line: the bytes span three lines
            // where it starts late in its first, and the value stands in the
            // third.
            __builtin_prefetch(f, 1);
            __builtin_prefetch(f + 64, 1);
            __builtin_prefetch(f + 127, 1);
        }
    };
    if (which == FieldsAhead::All) {
        for (std::uint64_t i = 0; i < num; ++i) ask(i);
        return;
    }
    // The relations' positions by their bits, then every untracked one.
    const std::uint64_t tracked = std::min(num, NumTracked);
    std::uint64_t bits = tracked < 64 ? objectFields_ & ((std::uint64_t(1) << tracked) - 1) : objectFields_;
    for (; bits; bits &= bits - 1) ask(static_cast<std::uint64_t>(std::countr_zero(bits)));
    for (std::uint64_t i = NumTracked; i < num; ++i) ask(i);
}

std::uint64_t Object::findFieldIndex(const Field& field) const {
    const Fields& refs = fields_;
    for (std::size_t i = 0; i < refs.size(); ++i)
        if (refs[i].getClass() == &field) return i;
    return NoIndex;
}

PtrT<Field> Object::findField(std::string_view name) const {
    std::uint64_t index = findFieldIndex(name);
    if (index >= fields_.size()) return PtrT<Field>();
    return PtrT<Field>(fields_[index]);
}

void Object::addField(Field& field, std::uint64_t index) {
    Fields& refs = fields_;
    const std::size_t num = refs.size();
    if (index > num) index = num;
    // Member fields register one by one while the object is built: room for
    // a typical class at once, and for a big one (a few dozen fields) at the
    // first growth, saves the moves of the list growing from 1. Moving a
    // reference relinks it in its field's pointer list. A field registers
    // as the last step of its construction, before anything can point at
    // it from another thread.
    if (const std::size_t room = refs.capacity(); num == room) {
        if (room == 0)
            refs.reserve(8);
        else if (room == 8)
            refs.reserve(32);
    }
    const bool objects = holdsObjects(field.getType());
    if (index == num) {
        refs.appendUnshared(field);
    } else {
        refs.insert(index, field);
        derivedBits_ |= BitFieldsMoved;
    }
    if (index < NumTracked) objectFields_ = insertBit(objectFields_, index, objects);
    // Every member field of every object passes here, and hardly any object
    // is watched while it is built: no record for a signal without slots.
    if (!sigAddField.hasState() && !isFieldListReported()) return;
    SigAddFieldData data;
    data.index = index;
    if (isFieldListReported()) tellFieldAdded(*this, data);
    sigAddField.emit(data);
}

void Object::removeField(std::uint64_t index) {
    RefT<Field> field(fields_.take(index));
    derivedBits_ |= BitFieldsMoved;
    if (index < NumTracked) objectFields_ = eraseBit(objectFields_, index);
    SigRemoveFieldData data(field, index);
    if (isFieldListReported()) tellFieldRemoved(*this, data);
    sigRemoveField.emit(data);
}

void Object::removeField(Field& field) {
    std::uint64_t index = findFieldIndex(field);
    if (index != NoIndex) removeField(index);
}

void Object::dropFailedField(Field& field) noexcept {
    std::uint64_t index = findFieldIndex(field);
    if (index == NoIndex) return;
    // The field's construction is being unwound and frees its memory itself:
    // the count taken here keeps the list's reference from deleting it.
    field.hold();
    try {
        removeField(index);
    } catch (...) {
        // The construction fails with the exception that brought us here;
        // a second one from a remove slot has nowhere to go.
    }
}

void Object::copyFields(const Object& src) {
    const std::size_t num = src.fields_.size();
    for (std::size_t i = 0; i < num && i < src.fields_.size(); ++i) {
        const Field* field = src.fields_[i].get();
        if (!field || !field->isAllocated() || field->testFlags(Field::FlagNoCopy)) continue;
        field->copy(*this);
    }
}

} // namespace Ko::Kest
