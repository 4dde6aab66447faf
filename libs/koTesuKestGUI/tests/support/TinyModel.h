// A tiny model built in code: unit squares as body prototypes, bodies on
// them and group objects.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>

namespace KoTesuKestGUITest {

/// Two triangles covering (0, 0)–(1, 1) in the plane z = 0.
Ko::RefT<Ko::Tesu::Kest::BodyProto> makeSquareProto();
Ko::RefT<Ko::Tesu::Kest::Body> makeBody(Ko::Tesu::Kest::BodyProto& proto,
                                        const Ko::Matrix4x4T<double>& mat = Ko::Matrix4x4T<double>());

template <class T>
Ko::PtrT<Ko::Kest::Object> ptr(const Ko::RefT<T>& object) {
    return Ko::PtrT<Ko::Kest::Object>(object.get());
}

} // namespace KoTesuKestGUITest
