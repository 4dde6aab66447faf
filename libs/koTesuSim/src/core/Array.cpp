// Array values: blocks of packed elements shared by counting, a value being a
// view of part of its block; plain elements are stored as their bytes.
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koUtil/Check.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace Ko::Tesu::Sim {

const char* const _ErrorArraySize_1_2 = "[Ko::Tesu::Sim::ErrorArraySize_1_2]Array of %1 elements larger than %2 bytes!";

ErrorArrayLimit::ErrorArrayLimit(const ErrorArrayLimit& other) = default;
ErrorArrayLimit::~ErrorArrayLimit() = default;

void checkArraySize(const SrcRef& srcRef, const Type& elemType, std::uint64_t num, std::uint64_t textBytes) {
    const std::uint64_t elemSize = elemType.getSize();
    if ((elemSize != 0 && num > MaxArrayBytes / elemSize) || textBytes > MaxArrayBytes - num * elemSize) [[unlikely]]
        throw ErrorArrayLimit(srcRef, compose(getLocText(_ErrorArraySize_1_2), num, MaxArrayBytes));
}

std::uint64_t getTextBytes(const Array& array) {
    const RefT<Type>& elemType = array.getElemType();
    if (!elemType || elemType->getId() != TypeIdString) return 0;
    std::uint64_t bytes = 0;
    for (std::uint32_t i = 0; i < array.getNum(); ++i) bytes += array.get<std::string>(i).size();
    return bytes;
}

namespace {
using detail::ArrayBlock;

// Element types whose values are their bytes: numbers, vectors, quaternions
// and matrices.
bool isPlain(TypeId id) { return id <= TypeIdMat4x4 && id != TypeIdString; }

ArrayBlock* newBlock(const RefT<Type>& elemType, std::uint32_t capacity) {
    const std::uint64_t elemSize = elemType->getSize();
    // Sizes in 64 bits; a block too large for the address space fails as an
    // allocation.
    const std::uint64_t room = std::numeric_limits<std::size_t>::max() - sizeof(ArrayBlock);
    if (elemSize != 0 && capacity > room / elemSize) throw std::bad_alloc();
    const std::size_t bytes = sizeof(ArrayBlock) + std::size_t(capacity) * elemSize;
    // Only constructed elements are ever read, and appending writes a whole
    // element: storage of plain elements needs no clearing. The others start
    // as zero values all the same.
    const bool plain = isPlain(elemType->getId());
    void* mem = plain ? std::malloc(bytes) : std::calloc(1, bytes);
    if (!mem) throw std::bad_alloc();
    auto* block = new (mem) ArrayBlock();
    block->elemType = elemType;
    block->capacity = capacity;
    block->elemSize = elemSize;
    block->plainElems = plain;
    return block;
}

void deleteBlock(ArrayBlock* block) noexcept {
    // Every constructed element goes, also those outside any view.
    if (!block->plainElems) {
        const Type& type = *block->elemType;
        char* p = block->storage();
        for (std::uint32_t i = 0; i < block->count; ++i) p = type.deleteData(p);
    }
    block->~ArrayBlock();
    std::free(block);
}

// Equal element runs of one plain value class, compared value by value.
template <class V>
bool equalRun(const char* a, const char* b, std::uint32_t num) noexcept {
    for (std::uint32_t i = 0; i < num; ++i, a += sizeof(V), b += sizeof(V))
        if (!Packed<V>::equal(a, b)) return false;
    return true;
}

template <unsigned... N>
bool equalPrim(unsigned id, const char* a, const char* b, std::uint32_t num, bool& equal,
               std::integer_sequence<unsigned, N...>) noexcept {
    auto one = [&]<unsigned I>() {
        using V = typename TypePrimTrait<I>::Value;
        if constexpr (detail::PlainValue<V>) {
            if (id != I) return false;
            equal = equalRun<V>(a, b, num);
            return true;
        }
        return false;
    };
    return (one.template operator()<N>() || ...);
}
} // namespace

Array::Array(const RefT<TypeArray>& type, std::uint32_t capacity) {
    KO_CHECK(type && type->getElemType());
    rep_.block = newBlock(type->getElemType(), capacity);
    rep_.data = rep_.block->storage();
}

Array::Array(const Array& other) noexcept : rep_(other.rep_) {
    if (rep_.block) ++rep_.block->refs;
}

Array::Array(Array&& other) noexcept : rep_(other.rep_) { other.rep_ = detail::ArrayRep(); }

Array::Array(const Array& source, std::uint32_t first, std::uint32_t count) {
    if (!source.rep_.block) return;
    if (first > source.rep_.num || std::uint64_t(first) + count > source.rep_.num) throw ErrorOutOfRange();
    rep_.block = source.rep_.block;
    rep_.data = source.rep_.data + std::uint64_t(first) * rep_.block->elemSize;
    rep_.num = count;
    ++rep_.block->refs;
}

Array& Array::operator=(const Array& other) noexcept {
    // Take the new share first: assigning a value to itself or to a value of
    // the same block keeps the elements.
    if (other.rep_.block) ++other.rep_.block->refs;
    detail::ArrayRep old = rep_;
    rep_ = other.rep_;
    if (old.block && --old.block->refs == 0) deleteBlock(old.block);
    return *this;
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        detail::ArrayRep old = rep_;
        rep_ = other.rep_;
        other.rep_ = detail::ArrayRep();
        if (old.block && --old.block->refs == 0) deleteBlock(old.block);
    }
    return *this;
}

void Array::release() noexcept {
    ArrayBlock* block = rep_.block;
    rep_ = detail::ArrayRep();
    if (--block->refs == 0) deleteBlock(block);
}

void Array::throwFull() { throw ErrorOutOfRange(); }

const RefT<Type>& Array::getElemType() const noexcept {
    static const RefT<Type> none;
    return rep_.block ? rep_.block->elemType : none;
}

bool Array::operator==(const Array& other) const {
    if (!rep_.block || !other.rep_.block) return false;
    if (rep_.num != other.rep_.num) return false;
    if (rep_.data == other.rep_.data) return true;
    const Type& type = *rep_.block->elemType;
    const char* a = rep_.data;
    const char* b = other.rep_.data;
    // Plain element types compare in one typed loop; the same result as
    // asking the type for every element.
    bool equal = false;
    if (equalPrim(type.getId(), a, b, rep_.num, equal, std::make_integer_sequence<unsigned, NumTypePrim>()))
        return equal;
    for (std::uint32_t i = 0; i < rep_.num; ++i)
        if (!type.isDataEqual(a, b)) return false;
    return true;
}

} // namespace Ko::Tesu::Sim
