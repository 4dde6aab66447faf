// Tuple and struct types: member offsets in packed data, and equality by
// member types (and names, for structs).
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeTuple.h>

#include <limits>

namespace Ko::Tesu::Sim {

// Describes tuple and struct types by their member types and works out where each member lies in
// the packed data. The constructor adds up the sizes once, without padding, and getOffset reads
// the stored table: members of 4 and 8 bytes give 0, 4 and 12 if dataSize_ starts at 0, the last
// entry being the end. A missing member type takes no bytes but keeps its index. Structs add names
// and reuse the tuple's layout and member comparison.
TypeTuple::TypeTuple(const SrcRef& srcRef, const std::vector<RefT<Type>>& memberTypes)
    : Type(srcRef, std::string()), memberTypes_(memberTypes) {
    offsets_.reserve(memberTypes_.size() + 1);
    for (const RefT<Type>& member : memberTypes_) {
        offsets_.push_back(dataSize_);
        if (member) dataSize_ += member->getSize();
    }
    offsets_.push_back(dataSize_);
}

TypeTuple::~TypeTuple() = default;

std::uint64_t TypeTuple::getOffset(unsigned index) const noexcept {
    // An index at or beyond the member count gives the end of the data.
    return index < offsets_.size() ? offsets_[index] : dataSize_;
}

bool TypeTuple::isMembersEqual(const TypeTuple& other) const {
    if (memberTypes_.size() != other.memberTypes_.size()) return false;
    for (std::size_t i = 0; i < memberTypes_.size(); ++i) {
        const RefT<Type>& a = memberTypes_[i];
        const RefT<Type>& b = other.memberTypes_[i];
        // A missing type matches nothing, not even another missing one, so a tuple holding one is
        // unequal even to itself.
        if (!a || !b || !(*a == *b)) return false;
    }
    return true;
}

bool TypeTuple::operator==(const Type& other) const {
    if (other.getId() != getId()) return false;
    auto* tuple = dynamic_cast<const TypeTuple*>(&other);
    return tuple && isMembersEqual(*tuple);
}

TypeId TypeTuple::getId() const { return TypeIdTuple; }

// Bytes that a tuple value takes as a member of an outer layout; the total of its own members is
// dataSize_.
std::uint64_t TypeTuple::getSize() const { return Packed<Tuple>::size; }

char* TypeTuple::deleteData(char* data) const { return Packed<Tuple>::destroy(data); }

bool TypeTuple::isDataEqual(const char*& a, const char*& b) const {
    bool equal = Packed<Tuple>::equal(a, b);
    // Both pointers move on even after a mismatch, so the caller finds them behind this value
    // either way.
    a += Packed<Tuple>::size;
    b += Packed<Tuple>::size;
    return equal;
}

std::string TypeTuple::getText() const {
    std::string text = "(";
    for (std::size_t i = 0; i < memberTypes_.size(); ++i) {
        if (i > 0) text += ",";
        text += " ";
        text += memberTypes_[i] ? memberTypes_[i]->getText() : std::string("???");
    }
    return text + " )";
}

TypeStruct::TypeStruct(const SrcRef& srcRef, const std::vector<RefT<Type>>& memberTypes,
                       const std::vector<std::string>& names)
    : TypeTuple(srcRef, memberTypes), names_(names) {}

TypeStruct::~TypeStruct() = default;

std::uint64_t TypeStruct::getCompIndex(const std::string& compName) const noexcept {
    // With duplicate names the first one wins; an unknown name gives the largest 64-bit value, as
    // 0 is a valid index.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == compName) return i;
    return std::numeric_limits<std::uint64_t>::max();
}

bool TypeStruct::operator==(const Type& other) const {
    if (other.getId() != TypeIdStruct) return false;
    auto* strct = dynamic_cast<const TypeStruct*>(&other);
    return strct && names_ == strct->names_ && isMembersEqual(*strct);
}

TypeId TypeStruct::getId() const { return TypeIdStruct; }

std::string TypeStruct::getText() const {
    const std::vector<RefT<Type>>& types = getMemberTypes();
    const std::size_t n = std::min(names_.size(), types.size());
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbours of one type object share the text: "double x, y".
        if (i > 0 && types[i].getClass() == types[i - 1].getClass()) {
            text += ", ";
            text += names_[i];
            continue;
        }
        if (i > 0) text += ";";
        text += " ";
        text += types[i] ? types[i]->getText() : std::string("???");
        text += " ";
        text += names_[i];
    }
    // Closes the last group: x and y sharing one type object with the text "double" give "{ double
    // x, y; }", and no members give "{ }".
    if (n > 0) text += ";";
    return text + " }";
}

} // namespace Ko::Tesu::Sim
