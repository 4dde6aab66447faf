// Shorthands of the copy tests: weak and owning references as plain model
// objects, and the cast back to a class.
#pragma once

#include <koKest/Object.h>
#include <koTesuKest/model/MFieldDblLink.h>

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

/// A new object of the class it is assigned to, appended to an owning
/// list: `RefT<Body> b = add(project->bodies);`.
struct Adder {
    Ko::Tesu::Kest::MFieldRefDblLink& list;
    template <class T>
    operator RefT<T>() const {
        RefT<T> obj(new T());
        list.add(ref(obj));
        return obj;
    }
};

inline Adder add(Ko::Tesu::Kest::MFieldRefDblLink& list) { return Adder{list}; }

} // namespace CopyTest
