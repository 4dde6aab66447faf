// Shorthands of the copy tests: weak and owning references as plain model
// objects, and the cast back to a class.
#pragma once

#include <koKest/Object.h>

#include <vector>

namespace CopyTest {

using Ko::PtrT;
using Ko::RefT;
using KObject = Ko::Kest::Object;
using Objects = std::vector<RefT<KObject>>;
using Ptrs = std::vector<PtrT<KObject>>;

template <class T>
PtrT<KObject> ptr(const RefT<T>& obj) {
    return PtrT<KObject>(obj);
}
template <class T>
RefT<KObject> ref(const RefT<T>& obj) {
    return RefT<KObject>(obj);
}
template <class T>
RefT<T> as(const RefT<KObject>& obj) {
    return RefT<T>(obj);
}

} // namespace CopyTest
