// The clone shared by the annotation classes.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Class.h>

namespace Ko::Tesu::Trace::Kest::detail {

/// A new heap object copied from `src` by T's copy constructor, with copies
/// of the fields added to `src` at run time.
template <class T>
Ko::RefT<Ko::Kest::Object> cloneObject(const T& src) {
    Ko::RefT<T> copy(new T(src));
    copy->copyFields(src);
    return Ko::RefT<Ko::Kest::Object>(copy);
}

} // namespace Ko::Tesu::Trace::Kest::detail
