// Tuple values: one counted block of packed members per content, zero bytes
// being every member's zero value.
#include <koTesuSim/core/Tuple.h>
#include <koUtil/Check.h>

#include <new>

namespace Ko::Tesu::Sim {

namespace {
using detail::TupleBlock;

// Manages tuple values as handles to a counted block, in which a header is followed by the packed
// members. Copies share the block and raise its count, moves pass it on unchanged, and the handle
// that brings the count to zero calls deleteBlock. There each deleteData returns the start of the
// next member, so the members are destroyed in the order of the type's list.
void deleteBlock(TupleBlock* block) noexcept {
    char* p = block->storage();
    for (const RefT<Type>& member : block->type->getMemberTypes())
        if (member) p = member->deleteData(p);
    // The header goes last, since it holds the type whose member list drives the loop.
    block->~TupleBlock();
    ::operator delete(block);
}
} // namespace

Tuple::Tuple(const RefT<TypeTuple>& type) {
    KO_CHECK(type);
    const std::size_t bytes = sizeof(TupleBlock) + std::size_t(type->getDataSize());
    void* mem = ::operator new(bytes);
    // Zero bytes are the zero value of every member type.
    std::memset(mem, 0, bytes);
    // Nothing here raises the count, so the header's initial count has to stand for this handle.
    rep_.block = new (mem) TupleBlock();
    rep_.block->type = type;
}

Tuple::Tuple(const Tuple& other) noexcept : rep_(other.rep_) {
    if (rep_.block) ++rep_.block->refs;
}

Tuple::Tuple(Tuple&& other) noexcept : rep_(other.rep_) { other.rep_ = detail::TupleRep(); }

Tuple& Tuple::operator=(const Tuple& other) noexcept {
    // Counting up first keeps the block alive when both handles share it: on self-assignment a
    // count of 1 goes to 2 and back to 1.
    if (other.rep_.block) ++other.rep_.block->refs;
    detail::TupleRep old = rep_;
    rep_ = other.rep_;
    if (old.block && --old.block->refs == 0) deleteBlock(old.block);
    return *this;
}

Tuple& Tuple::operator=(Tuple&& other) noexcept {
    // Without this test, a self-move would empty the handle and drop its value.
    if (this != &other) {
        detail::TupleRep old = rep_;
        rep_ = other.rep_;
        other.rep_ = detail::TupleRep();
        if (old.block && --old.block->refs == 0) deleteBlock(old.block);
    }
    return *this;
}

void Tuple::release() noexcept {
    TupleBlock* block = rep_.block;
    rep_ = detail::TupleRep();
    // The count is read without a null test, so release() may only be called on a tuple that has a
    // block.
    if (--block->refs == 0) deleteBlock(block);
}

const RefT<TypeTuple>& Tuple::getType() const noexcept {
    static const RefT<TypeTuple> none;
    return rep_.block ? rep_.block->type : none;
}

bool Tuple::operator==(const Tuple& other) const {
    // An empty tuple equals nothing, not even another empty one.
    if (!rep_.block || !other.rep_.block) return false;
    const char* a = rep_.block->storage();
    const char* b = other.rep_.block->storage();
    for (const RefT<Type>& member : rep_.block->type->getMemberTypes())
        if (member && !member->isDataEqual(a, b)) return false;
    return true;
}

} // namespace Ko::Tesu::Sim
