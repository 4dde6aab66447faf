// Class records of the model.
//
// Every model class has one constant, static ClassInfo (its member
// `classInfo`) naming the class and pointing at the record of its nearest
// model base class. Code that knows nothing of a class can still ask an
// object what it is, walk its chain and match it by name; the name is also
// the XML element name of the class's objects.
#pragma once

#include <cstring>
#include <string_view>

namespace Ko::Kest {

/// Static record of one model class. Records are compared by address; the
/// name is the identity of a class in files and in name-based matching.
struct ClassInfo {
    const ClassInfo* base; //!< record of the nearest model base class; null starts a chain
    const char* name;      //!< the class name, unique in the system

    /// Identity of the two records (same address), not equality of names.
    bool operator==(const ClassInfo& other) const { return this == &other; }
    /// Whether `name` equals `text`, byte for byte.
    bool operator==(std::string_view text) const { return std::string_view(name) == text; }
    bool operator==(const char* text) const { return std::strcmp(name, text) == 0; }

    /// True when this record or one on its base chain is `other`.
    bool isType(const ClassInfo& other) const;
    /// True when the name of this record or of one on its base chain is `text`.
    bool isType(std::string_view text) const;
};

/// The nearest record on both chains; null when either argument is null or
/// the chains share no record. Chains are looked at for 32 records at most.
const ClassInfo* findCommon(const ClassInfo* a, const ClassInfo* b);

} // namespace Ko::Kest
