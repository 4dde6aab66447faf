// Source references: where a simulation element came from (the model object,
// its field and the position in a script text), and the location text that
// error messages show.
#pragma once

#include <koUtil/FilePos.h>

#include <string>

namespace Ko::Kest {
class Object;
}

namespace Ko::Tesu::Sim {

/// "field '%1'": the model field part of a location text.
extern const char* const _SrcRefField_1;

/// A position in a script plus the model object and field it belongs to.
/// Copies share the object, which a reference keeps alive.
struct SrcRef : FilePos {
    RefT<Ko::Kest::Object> object; //!< the model object compiled from; may be empty
    std::string field;             //!< the model field; empty for the object as a whole

    /// Every argument may be left out: the default reference is empty.
    SrcRef(const RefT<Ko::Kest::Object>& object = RefT<Ko::Kest::Object>(), const std::string& field = std::string(),
           const FilePos& pos = FilePos());
    /// The same from a reference of the caller's own, taken over without a
    /// count of its own, and a field text taken over too.
    SrcRef(RefT<Ko::Kest::Object>&& object, std::string field = std::string(), const FilePos& pos = FilePos());
    /// `other`'s object and field at another position.
    SrcRef(const SrcRef& other, const FilePos& pos);
    SrcRef(const SrcRef& other);
    SrcRef& operator=(const SrcRef& other);
    ~SrcRef() override;

    /// "Body 'b1' field 'script', file 'a.tesu', line 3, col 7": the object
    /// (its class name, and its quoted name when it is a scene object), the
    /// field (only with an object) and the position, each part left out when
    /// unknown. The empty text for the default reference.
    std::string getLocText() const override;
};

} // namespace Ko::Tesu::Sim
