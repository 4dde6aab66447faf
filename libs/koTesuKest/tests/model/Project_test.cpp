// The project built in code: body indices, the two collision matrices kept
// square over "bodies", roles through products and resources, the lazy
// bounding sphere, type checks, "fileDir", copies and teardown.
#include <koKest/Error.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Obj = Ko::Tesu::Kest::Object;

struct Counter {
    int n = 0;
    Ko::Signal::Connection c;
    void watch(Ko::SignalT<Ko::SigVoidData>& s) {
        c = s.connect([this](const Ko::SigVoidData&) { ++n; });
    }
};

RefT<Body> addBody(Project& p) {
    RefT<Body> b(new Body());
    p.bodies.add(PtrT<Ko::Kest::Object>(b));
    return b;
}

/// A prototype whose box is the unit cube at `at`.
RefT<BodyProto> cubeProto(float at) {
    RefT<BodyProto> proto(new BodyProto());
    BodyProto::GeoManager m(*proto, "");
    m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::vector<float>{at, at, at, at + 1, at + 1, at + 1});
    m.commit();
    return proto;
}

TEST(Project, BodiesGetIndicesAndSquareFalseMatrices) {
    RefT<Project> p(new Project());
    EXPECT_EQ(p->getVCDMatrix().getNumElements(), 0u);
    RefT<Body> b[3] = {addBody(*p), addBody(*p), addBody(*p)};
    for (const Ko::MatrixT<bool>* m : {&p->getVCDMatrix(), &p->getLibVCDMatrix()}) {
        EXPECT_EQ(m->getNumColumns(), 3u);
        EXPECT_EQ(m->getNumRows(), 3u);
        for (unsigned i = 0; i < 9; ++i) EXPECT_FALSE(m->getBit(i));
    }
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(b[i]->getI(), i);
    EXPECT_EQ(b[1]->project.get().get(), p.get());
}

TEST(Project, RemovingTheMiddleBodyKeepsTheOtherBits) {
    RefT<Project> p(new Project());
    RefT<Body> b[3] = {addBody(*p), addBody(*p), addBody(*p)};
    {
        VCDMatrixManager m(*p);
        m.set(2, 0, true);
        m.set(0, 2, true);
        m.set(1, 1, true);
        m.setLib(2, 2, true);
        m.commit();
    }
    p->bodies.remove(1);
    EXPECT_EQ(p->getVCDMatrix().getNumColumns(), 2u);
    EXPECT_EQ(p->getVCDMatrix().getNumRows(), 2u);
    EXPECT_TRUE(p->getVCDMatrix().get(1, 0));
    EXPECT_TRUE(p->getVCDMatrix().get(0, 1));
    EXPECT_FALSE(p->getVCDMatrix().get(1, 1));
    EXPECT_TRUE(p->getLibVCDMatrix().get(1, 1));
    EXPECT_EQ(b[2]->getI(), 1u);
    EXPECT_FALSE(b[1]->project.get());
}

// Bodies appended after the last read have no bits yet, and bodies that a
// change puts back keep theirs; every mix of appends, reads, inserts,
// removals (of runs, of scattered bodies), reorderings and edits must still
// give what growing and shrinking at once gives: element (i, j) follows its
// two bodies, and bodies new to the list collide with nothing. A plain
// vector of rows over the bodies is the reference.
TEST(Project, MatricesFollowRandomBodyChangesWhenGrownLate) {
    RefT<Project> p(new Project());
    std::vector<std::vector<bool>> ref[2];
    // The reference after a change: where each old body stands now.
    auto remapRef = [&](const std::vector<RefT<Ko::Kest::Object>>& before) {
        const std::vector<RefT<Ko::Kest::Object>>& after = p->bodies.get();
        std::vector<std::uint64_t> to(before.size(), Ko::Kest::NoIndex);
        for (std::uint64_t i = 0; i < before.size(); ++i) to[i] = p->bodies.findIndex(before[i]);
        for (auto& m : ref) {
            std::vector<std::vector<bool>> next(after.size(), std::vector<bool>(after.size(), false));
            for (std::uint64_t i = 0; i < before.size(); ++i)
                for (std::uint64_t j = 0; j < before.size(); ++j)
                    if (to[i] != Ko::Kest::NoIndex && to[j] != Ko::Kest::NoIndex) next[to[i]][to[j]] = m[i][j];
            m = std::move(next);
        }
    };
    auto expectSame = [&](int op) {
        for (int lib = 0; lib < 2; ++lib) {
            const Ko::MatrixT<bool>& m = lib ? p->getLibVCDMatrix() : p->getVCDMatrix();
            ASSERT_EQ(m.getNumColumns(), ref[lib].size()) << "op " << op;
            ASSERT_EQ(m.getNumRows(), ref[lib].size()) << "op " << op;
            for (std::uint64_t i = 0; i < ref[lib].size(); ++i)
                for (std::uint64_t j = 0; j < ref[lib].size(); ++j)
                    ASSERT_EQ(m.get(i, j), ref[lib][i][j]) << "op " << op << " at " << i << ", " << j;
        }
    };
    std::mt19937 rng(7);
    auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n)(rng); };
    auto newBodies = [](std::uint64_t n) {
        std::vector<RefT<Ko::Kest::Object>> values;
        for (std::uint64_t k = 0; k < n; ++k) values.emplace_back(RefT<Body>(new Body()));
        return values;
    };
    for (int op = 0; op < 1500; ++op) {
        const std::uint64_t num = p->bodies.getNum();
        const std::vector<RefT<Ko::Kest::Object>> before = p->bodies.get();
        // A run [at, at + len) of the list, empty when the list is.
        const std::uint64_t at = pick(num), len = pick(std::min<std::uint64_t>(5, num - at));
        const std::vector<RefT<Ko::Kest::Object>> run(before.begin() + std::ptrdiff_t(at),
                                                      before.begin() + std::ptrdiff_t(at + len));
        // Kept below some 80 bodies: more appends than removals while small.
        switch (num > 80 ? 3 : pick(9)) {
            case 0:
            case 1: // append a few, without reading
                p->bodies.replace(num, 0, newBodies(1 + pick(3)));
                break;
            case 2: // insert inside
                p->bodies.replace(at, 0, newBodies(1 + pick(1)));
                break;
            case 3: // remove a run
                p->bodies.remove(at, len);
                break;
            case 4: { // remove scattered bodies of a run: the others come back
                std::vector<RefT<Ko::Kest::Object>> kept;
                for (const auto& b : run)
                    if (pick(1)) kept.push_back(b);
                p->bodies.replace(at, len, kept);
                break;
            }
            case 5: { // reorder a run
                std::vector<RefT<Ko::Kest::Object>> order = run;
                std::shuffle(order.begin(), order.end(), rng);
                p->bodies.replace(at, len, order);
                break;
            }
            case 6: { // replace a run by some of its bodies and new ones
                std::vector<RefT<Ko::Kest::Object>> mix = newBodies(pick(2));
                for (const auto& b : run)
                    if (pick(1)) mix.insert(mix.begin() + std::ptrdiff_t(pick(mix.size())), b);
                p->bodies.replace(at, len, mix);
                break;
            }
            case 7: // a whole row or column through the manager
                if (num) {
                    VCDMatrixManager m(*p);
                    const std::uint64_t i = pick(num - 1);
                    const bool row = pick(1), value = pick(3) != 0;
                    row ? m.setRow(i, value) : m.setCol(i, value);
                    for (std::uint64_t k = 0; k < num; ++k) (row ? ref[0][i][k] : ref[0][k][i]) = value;
                    m.commit();
                }
                break;
            case 8: // bits through the manager
                if (num) {
                    VCDMatrixManager m(*p);
                    for (int k = 0; k < 3; ++k) {
                        const std::uint64_t i = pick(num - 1), j = pick(num - 1);
                        const bool lib = pick(1);
                        lib ? m.setLib(i, j, true) : m.set(i, j, true);
                        ref[lib ? 1 : 0][i][j] = true;
                    }
                    m.commit();
                }
                break;
            default: // read
                expectSame(op);
        }
        remapRef(before);
        if (HasFatalFailure()) return;
    }
    expectSame(1500);
}

TEST(Project, InsertingBodiesSignalsMatrixEveryTimeAndBoundsOnce) {
    RefT<Project> p(new Project());
    Counter vcd, bound;
    vcd.watch(p->sigVCDMat);
    bound.watch(p->sigBoundSet);
    RefT<Body> a = addBody(*p);
    EXPECT_EQ(vcd.n, 1);
    EXPECT_EQ(bound.n, 1);
    RefT<Body> b = addBody(*p);
    EXPECT_EQ(vcd.n, 2);
    EXPECT_EQ(bound.n, 1);
    p->getBSphere();
    RefT<Body> c = addBody(*p);
    EXPECT_EQ(bound.n, 2);
}

// A change that puts some bodies back (a removal of bodies far apart, a
// reordering) leaves the project watching exactly the bodies it lists: a
// new geometry of one that stayed reaches the project once, one of a body
// that left reaches nothing.
TEST(Project, BoundsFollowTheBodiesThatAChangePutsBack) {
    struct Case {
        const char* what;
        std::uint64_t index, numOld;
        std::string values; // letters of bodies a to d
    };
    const Case cases[] = {
        {"every second leaves", 0, 4, "bd"},
        {"reordered", 0, 4, "dcba"},
        {"part of the run reversed, one leaving", 1, 3, "db"},
        {"one leaves from the middle", 1, 2, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Counter bound; // outlives the project, which ends its slot
        RefT<Project> p(new Project());
        std::vector<RefT<Body>> bodies;
        for (int i = 0; i < 4; ++i) bodies.push_back(addBody(*p));
        std::vector<RefT<Ko::Kest::Object>> values;
        for (char v : c.values) values.emplace_back(bodies[std::size_t(v - 'a')]);
        p->bodies.replace(c.index, c.numOld, values);
        bound.watch(p->sigBoundSet);
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const bool listed = p->bodies.findIndex(bodies[i].get()) != Ko::Kest::NoIndex;
            SCOPED_TRACE(std::string(1, char('a' + i)) + (listed ? " listed" : " gone"));
            p->getBSphere();
            bodies[i]->getBSphere();
            bound.n = 0;
            const RefT<BodyProto> proto = cubeProto(float(i));
            bodies[i]->bodyProto.set(PtrT<Ko::Kest::Object>(proto));
            EXPECT_EQ(bound.n, listed ? 1 : 0);
        }
    }
}

TEST(Project, BoundingSphereIsLazyAndFollowsGeometry) {
    RefT<Project> p(new Project());
    EXPECT_FALSE(p->getBSphere().valid);
    RefT<Body> b = addBody(*p);
    EXPECT_FALSE(p->getBSphere().valid);
    RefT<BodyProto> proto = cubeProto(0);
    b->bodyProto.set(PtrT<Ko::Kest::Object>(proto));
    const Ko::BSphereT<float> s = p->getBSphere();
    ASSERT_TRUE(s.valid);
    EXPECT_NEAR(s.centre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(s.radius, std::sqrt(3.f) / 2, 1e-5f);
    // A new geometry of the prototype reaches the project once.
    Counter bound;
    bound.watch(p->sigBoundSet);
    {
        BodyProto::GeoManager m(*proto, "");
        m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::vector<float>{10, 0, 0, 12, 0, 0});
    }
    { BodyProto::GeoManager m(*proto, ""); }
    EXPECT_EQ(bound.n, 1);
    EXPECT_NEAR(p->getBSphere().centre.x, 11.f, 1e-5f);
}

TEST(Project, RolesFollowProductsAndResources) {
    RefT<Project> p(new Project());
    RefT<Obj> a(new Obj()), child(new Obj());
    p->objects.add(PtrT<Ko::Kest::Object>(a));
    p->objects.add(PtrT<Ko::Kest::Object>(child));
    a->children.add(PtrT<Ko::Kest::Object>(child));
    RefT<Body> body = addBody(*p);
    child->bodies.add(PtrT<Ko::Kest::Object>(body));

    p->products.add(PtrT<Ko::Kest::Object>(a));
    EXPECT_EQ(a->role.get(), RoleProduct);
    EXPECT_EQ(child->role.get(), RoleProduct);
    EXPECT_EQ(body->role.get(), RoleProduct);
    EXPECT_EQ(a->parent.get().get(), p.get());

    // Into "resources": it leaves "products" (role 0 on the way) and ends
    // as a resource.
    std::vector<int> seen;
    auto c = a->role.sigSet.connect([&](const Ko::Kest::FieldInt::SigSetData&) { seen.push_back(a->role.get()); });
    p->resources.add(PtrT<Ko::Kest::Object>(a));
    c.disconnect();
    EXPECT_EQ(p->products.getNum(), 0u);
    EXPECT_EQ(seen, (std::vector<int>{RoleNone, RoleResource}));
    EXPECT_EQ(body->role.get(), RoleResource);

    p->resources.remove(0);
    EXPECT_EQ(a->role.get(), RoleNone);
    EXPECT_EQ(child->role.get(), RoleNone);
    EXPECT_EQ(a->testFlags(1), false);
}

TEST(Project, WrongClassesAreRefusedAndTheListKept) {
    RefT<Project> p(new Project());
    RefT<Material> m(new Material());
    EXPECT_THROW(p->bodies.add(PtrT<Ko::Kest::Object>(m)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_EQ(p->bodies.getNum(), 0u);
    EXPECT_EQ(p->getVCDMatrix().getNumColumns(), 0u);
    RefT<Body> b(new Body());
    EXPECT_THROW(p->extTimeInPort.set(PtrT<Ko::Kest::Object>(b)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_THROW(p->vcdMatDataFilePath.set(PtrT<Ko::Kest::Object>(b)), Ko::Kest::ErrorTypeMismatch);
}

TEST(Project, FileDirIsNormalised) {
    RefT<Project> p(new Project());
    int sets = 0;
    auto c = p->fileDir.sigSet.connect([&](const Ko::Kest::FieldString::SigSetData&) { ++sets; });
    p->fileDir.set("/home/cell/");
    EXPECT_EQ(p->fileDir.get(), "/home/cell");
    sets = 0;
    p->fileDir.set("/home/cell");
    EXPECT_EQ(sets, 1);
    c.disconnect();
}

TEST(Project, CopyKeepsSettingsAndStartsEmpty) {
    RefT<Project> p(new Project());
    p->vcdMode.set(3);
    p->vcdEps.set(0.25);
    p->name.set("cell");
    addBody(*p);
    RefT<Project> q(p->clone());
    EXPECT_EQ(q->vcdMode.get(), 3);
    EXPECT_EQ(q->vcdEps.get(), 0.25);
    EXPECT_EQ(q->name.get(), "cell");
    EXPECT_EQ(q->bodies.getNum(), 0u);
    EXPECT_EQ(q->getVCDMatrix().getNumColumns(), 0u);
}

TEST(Project, MatrixManagerIsExclusiveAndChecksIndices) {
    RefT<Project> p(new Project());
    addBody(*p), addBody(*p), addBody(*p);
    RefT<FilePath> data(new FilePath("cell.data"));
    p->dataFilePaths.add(PtrT<Ko::Kest::Object>(data));
    p->monitorDataModification();
    p->monitorDataModification();
    p->vcdMatDataFilePath.set(PtrT<Ko::Kest::Object>(data));
    {
        VCDMatrixManager m(*p);
        EXPECT_THROW(VCDMatrixManager second(*p), ErrorClassLocked);
        EXPECT_THROW(m.set(3, 0, true), Ko::ErrorOutOfRange);
        EXPECT_THROW(m.setRow(7, true), Ko::ErrorOutOfRange);
        EXPECT_THROW((void)m.get(0, 3), Ko::ErrorOutOfRange);
        m.setCol(1, true);
        EXPECT_TRUE(m.get(0, 1) && m.get(1, 1) && m.get(2, 1));
        EXPECT_FALSE(m.get(1, 0));
        m.setRow(2, true);
        EXPECT_TRUE(m.get(2, 0) && m.get(2, 2));
        m.setLib(0, 1, false);
        m.setLib(0, 2, true);
        m.reset();
        EXPECT_TRUE(m.get(0, 2));
        EXPECT_FALSE(m.get(0, 1));
        m.setLib(1, 0, true);
        m.swap();
        EXPECT_TRUE(m.get(1, 0));
        EXPECT_FALSE(m.getLib(1, 0));
        // Still referenced until the manager ends, even without a change.
        EXPECT_TRUE(p->vcdMatDataFilePath.get());
    }
    EXPECT_FALSE(p->vcdMatDataFilePath.get());
    VCDMatrixManager again(*p);
}

TEST(Project, GetProjectOfProjectAndLibraryIsItself) {
    RefT<Project> p(new Project());
    RefT<Library> l(new Library());
    EXPECT_EQ(p->getProject().get(), p.get());
    EXPECT_EQ(l->getProject().get(), l.get());
}

TEST(Project, TeardownLeavesNoCallbackInSurvivors) {
    RefT<Body> kept;
    PtrT<Body> gone;
    {
        RefT<Project> p(new Project());
        kept = addBody(*p);
        gone = PtrT<Body>(addBody(*p));
        RefT<Joint> j(new Joint());
        p->joints.add(PtrT<Ko::Kest::Object>(j));
        RefT<Obj> o(new Obj());
        p->objects.add(PtrT<Ko::Kest::Object>(o));
        p->monitorDataModification();
        p->getBSphere();
    }
    EXPECT_FALSE(gone);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->project.get());
    // The bound signal of the survivor reaches nothing of the project.
    RefT<BodyProto> proto = cubeProto(1);
    kept->bodyProto.set(PtrT<Ko::Kest::Object>(proto));
    kept->getBSphere();
    kept->mat.set(3, 1.0);
}

} // namespace
