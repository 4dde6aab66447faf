// The clone of every concrete model class: a heap copy through the copy
// constructor, then the source's dynamic fields.
#pragma once

#include <koKest/Object.h>
#include <koUtil/Ptr.h>

namespace Ko::Tesu::Kest::detail {

template <class T>
RefT<Ko::Kest::Object> cloneOf(const T& src) {
    RefT<Ko::Kest::Object> obj(new T(src));
    obj->copyFields(src);
    return obj;
}

} // namespace Ko::Tesu::Kest::detail
