// Two small body prototypes from arbitrary triangles (their tree built by the
// model's builder), segments and collision spheres, placed by arbitrary
// matrices (NaN and infinities included), through the pair test in modes 0
// and 1 and through two collision passes with the broad phase: no crash, no
// exception, bounded time per input.
#include "FuzzBytes.h"

#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include "support/VCDShapes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::MatrixT;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;

struct Bytes : koFuzz::ByteReader {
    /// Mostly a small number on a grid of quarters, so that faces touch and
    /// edges cross; else any float, NaN and infinities included.
    float num() {
        const std::uint8_t kind = take<std::uint8_t>();
        if (kind < 224) return float(take<std::int8_t>()) / 4;
        return take<float>();
    }
    std::vector<float> nums(std::size_t n) {
        std::vector<float> out(n);
        for (float& x : out) x = num();
        return out;
    }
};

TestSupport::ProtoRef proto(Bytes& in) {
    const std::uint8_t counts = in.take<std::uint8_t>();
    const std::size_t numTris = counts % 9, numSegs = (counts / 9) % 4, numSpheres = (counts / 36) % 3;
    const std::vector<float> tris = in.nums(9 * numTris), lines = in.nums(6 * numSegs);
    TestSupport::ProtoRef p = TestSupport::makeProto(tris, lines);
    for (std::size_t k = 0; k < numSpheres; ++k) {
        RefT<Ko::Tesu::Kest::VCDBodySphere> sphere(new Ko::Tesu::Kest::VCDBodySphere());
        std::vector<double> m = sphere->matL.get();
        m[3] = in.num();
        m[7] = in.num();
        m[11] = in.num();
        sphere->matL.set(m);
        sphere->r.set(double(in.num()));
        p->vcdBodies.add(PtrT<Ko::Kest::Object>(sphere));
    }
    return p;
}

/// A rotation about a main axis by a multiple of 90° and a translation, or
/// any twelve numbers.
M pose(Bytes& in) {
    M m;
    const std::uint8_t kind = in.take<std::uint8_t>();
    if (kind < 128) {
        m = M::makeRotation({kind % 3 == 0 ? 1.0 : 0.0, kind % 3 == 1 ? 1.0 : 0.0, kind % 3 == 2 ? 1.0 : 0.0},
                            Ko::DegreeT<double>(90.0 * (kind / 3 % 4)));
    } else {
        for (unsigned k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) m.m[k] = in.num();
    }
    m.m[3] = in.num();
    m.m[7] = in.num();
    m.m[11] = in.num();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{{data, size}};
    Manager manager(0);
    Project& project = manager.getProject();
    const TestSupport::ProtoRef pa = proto(in), pb = proto(in);
    const M ma = pose(in), mb = pose(in);
    const double eps = double(in.num());
    for (int mode : {0, 1}) {
        manager.setVCDMode(mode);
        manager.setVCDEps(mode ? eps : 0);
        std::vector<Ko::Vector3T<double>> points;
        manager.collideProtoProto(*pa, ma, *pb, mb, points);
        manager.collideProtoProtoStats(*pb, mb, *pa, ma, points);
        for (std::uint64_t k = 0; k < pb->vcdBodies.getNum(); ++k) {
            manager.collideProtoSphere(*pa, ma, *pb->vcdBodies.get(k), mb, points);
            for (std::uint64_t j = 0; j < pa->vcdBodies.getNum(); ++j)
                manager.collideSphereSphereStats(*pa->vcdBodies.get(j), ma, *pb->vcdBodies.get(k), mb, points);
        }
    }

    // The collision world: both bodies, then the second moved.
    MatrixT<bool> matrix(1, 1, true);
    manager.setVCDMatrix(matrix);
    RefT<Body> a(new Body(project, SrcRef(), "a", "a", RoleResource, ma, Ko::Vector3T<double>(0, 0, 0), false, false,
                          Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, pa, 0));
    RefT<Body> b(new Body(project, SrcRef(), "b", "b", RoleResource, mb, Ko::Vector3T<double>(0, 0, 0), false, false,
                          Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, pb, 0));
    manager.step();
    b->getStateMat().set(manager.getStep(), pose(in));
    manager.stats.set(true);
    manager.step();
    a->removeFromVCD();
    return 0;
}
