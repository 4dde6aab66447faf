// Small helpers of the automation tests.
#pragma once

#include <koKest/Error.h>
#include <koKest/Object.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <string>

namespace AutoTest {

using Ko::PtrT;
using Ko::RefT;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// Ports are made by port classes outside the model library; these stand
/// in for them.
struct TestInPort : Ko::Tesu::Kest::InPort {
    RefT<Ko::Kest::Object> clone() const override {
        RefT<Ko::Kest::Object> obj(new TestInPort(*this));
        obj->copyFields(*this);
        return obj;
    }
};
struct TestOutPort : Ko::Tesu::Kest::OutPort {
    RefT<Ko::Kest::Object> clone() const override {
        RefT<Ko::Kest::Object> obj(new TestOutPort(*this));
        obj->copyFields(*this);
        return obj;
    }
};

/// The owner's port list of that name (a dynamic owning list whose
/// entries' "parent" follows it), made when missing.
inline Ko::Tesu::Kest::MFieldRefDblLink& portList(Ko::Kest::Object& owner, const char* name) {
    static const char* const back[2] = {"parent", nullptr};
    if (auto f = owner.findField<Ko::Tesu::Kest::MFieldRefDblLink>(name)) return *f;
    return *new Ko::Tesu::Kest::MFieldRefDblLink(owner, name, back, 0);
}

/// The text of the error that `f` raises as E; "" when it raises nothing.
template <class E, class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.text;
    }
    return std::string();
}

} // namespace AutoTest
