// Copying graphs of model objects.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Class.h>

#include <map>
#include <vector>

namespace Ko::Kest::Copy {

/// One copy operation over a set of objects and what they own.
///
/// Copying follows owning references deeply: an object held by a reference
/// field (type 6) or a references field (type 12) of a copy is copied too,
/// unless it is sharable. Weak pointers are not followed. At the end,
/// every pointer or reference of a copy whose target was copied in the same
/// context is re-pointed to the target's copy; every other keeps its target.
///
/// Call end() to re-point: it may raise what a field's can-change slots
/// raise. A context destroyed without end() re-points in its destructor,
/// where an error is dropped.
class Context {
public:
    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    /// The copy of `obj` made or found in this context (whether obj is
    /// sharable is not asked); empty when obj's clone gives nothing.
    RefT<Object> copy(const Object& obj);
    /// The copies of the non-empty elements, in order; empty elements are
    /// left out.
    std::vector<RefT<Object>> copy(const std::vector<RefT<Object>>& objs);

    /// `obj` itself when it is sharable, else its copy.
    RefT<Object> clone(const Object& obj);
    /// The copy of a non-sharable object; otherwise the same reference.
    RefT<Object> clone(const RefT<Object>& obj);
    /// clone of each element; same length and order.
    std::vector<RefT<Object>> clone(const std::vector<RefT<Object>>& objs);

    /// Re-points the pointers and references of all copies and forgets the
    /// copies. An error leaves the remaining copies as they are.
    void end();

private:
    struct Entry {
        PtrT<Object> src;
        PtrT<Object> copy;
    };
    using Copies = std::map<const Class*, Entry>;

    /// The entry of a source object that still exists; null otherwise.
    static const Entry* findValid(const Copies& copies, const Class* src);
    static void repoint(const Copies& copies, Object& copy);

    Copies copies_;
};

} // namespace Ko::Kest::Copy
