// Small helpers of the kinematics tests: signal counters, prototypes with a
// given box, matrices written into pose fields.
#pragma once

#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koUtil/Signal.h>

#include <gtest/gtest.h>

#include <vector>

namespace KinTest {

using Ko::PtrT;
using Ko::RefT;

/// Counts the emissions of one signal while it lives.
template <class D = Ko::SigVoidData>
struct Counter {
    int n = 0;
    D last{};
    Ko::Signal::Connection c;
    explicit Counter(Ko::SignalT<D>& s) {
        c = s.connect([this](const D& d) {
            ++n;
            last = d;
        });
    }
    ~Counter() { c.disconnect(); }
};

/// A prototype whose box runs from `lo` to `hi` on every axis.
inline RefT<Ko::Tesu::Kest::BodyProto> boxProto(float lo, float hi) {
    RefT<Ko::Tesu::Kest::BodyProto> proto(new Ko::Tesu::Kest::BodyProto());
    Ko::Tesu::Kest::BodyProto::GeoManager m(*proto, "");
    m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::vector<float>{lo, lo, lo, hi, hi, hi});
    m.commit();
    return proto;
}

inline void setMat(Ko::Kest::MFieldReals& field, const Ko::Matrix4x4T<double>& m) {
    field.set(std::vector<double>(m.m, m.m + 16));
}

inline Ko::Matrix4x4T<double> translation(double x, double y, double z) {
    return Ko::Matrix4x4T<double>::makeTranslation(Ko::Vector3T<double>(x, y, z));
}

inline void expectNear(const Ko::Vector3T<double>& a, const Ko::Vector3T<double>& b, double eps = 1e-12) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

} // namespace KinTest
