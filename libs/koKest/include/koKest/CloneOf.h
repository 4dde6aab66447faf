// The clone that nearly every model class answers: a heap copy through the
// class's copy constructor, then the source's dynamic fields.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Ptr.h>

namespace Ko::Kest {

/// A new `T` copy-constructed from `src`, with copies of the fields added to
/// `src` at run time (Object::copyFields).
template <class T>
RefT<Object> cloneOf(const T& src) {
    RefT<T> copy(new T(src));
    copy->copyFields(src);
    return RefT<Object>(copy);
}

} // namespace Ko::Kest
