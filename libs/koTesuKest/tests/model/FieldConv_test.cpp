// Reading vectors and matrices out of real lists, view positions, and the
// visibility toggle.
#include <koKest/Error.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKest/model/ViewPos.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Obj = Ko::Tesu::Kest::Object;

struct Holder : Ko::Kest::Object {
    Ko::Kest::MFieldReals values{*this, "values"};
};

TEST(FieldConv, ShortAndLongFields) {
    RefT<Holder> h(new Holder());
    EXPECT_EQ(getVec4F(h->values), Ko::Vector4T<float>(0, 0, 0, 1));
    EXPECT_EQ(getMat(h->values), Ko::Matrix4x4T<double>::identity());
    h->values.set(std::vector<double>{0.2, 0.4, 0.6});
    EXPECT_EQ(getVec4F(h->values), Ko::Vector4T<float>(0.2f, 0.4f, 0.6f, 1));
    h->values.set(std::vector<double>{7, 8});
    EXPECT_EQ(getVec3(h->values), Ko::Vector3T<double>(7, 8, 0));
    std::vector<double> m(20, 0.0);
    m[0] = m[5] = m[10] = m[15] = 1;
    m[3] = 5, m[7] = 6, m[11] = 7, m[16] = 99;
    h->values.set(m);
    const Ko::Matrix4x4T<double> mat = getMat(h->values);
    EXPECT_EQ(mat.transformAffPos(Ko::Vector3T<double>(0, 0, 0)), Ko::Vector3T<double>(5, 6, 7));
    EXPECT_EQ(getMatF(h->values)[15], 1.f);
    h->values.set(std::vector<double>(12, 2.0));
    EXPECT_EQ(getMat(h->values)[12], 0.0);
    EXPECT_EQ(getMat(h->values)[15], 1.0);
}

TEST(ViewPos, DefaultsAndFixedSizes) {
    RefT<ViewPos> v(new ViewPos());
    EXPECT_EQ(v->name.get(), "");
    EXPECT_EQ(getMat(v->mat), Ko::Matrix4x4T<double>::identity());
    EXPECT_EQ(v->centerOrbit.get(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(v->speedPanZoom.get(), 10.0);
    EXPECT_THROW(v->mat.set(std::vector<double>(15, 0.0)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_STREQ(ViewPos::classInfo.name, "TesuViewPos");
    EXPECT_TRUE(v->isSharable());
    RefT<ViewPos> c(v->clone());
    EXPECT_EQ(c->speedPanZoom.get(), 10.0);
}

TEST(ToggleVisibility, EachBodyFlipsOnce) {
    RefT<Project> p(new Project());
    RefT<Obj> o(new Obj()), child(new Obj());
    RefT<Body> shown(new Body()), hidden(new Body()), deep(new Body()), alone(new Body());
    for (Body* b : {shown.get(), hidden.get(), deep.get(), alone.get()}) p->bodies.add(PtrT<Ko::Kest::Object>(b));
    hidden->visible.set(false);
    o->bodies.add(PtrT<Ko::Kest::Object>(shown));
    o->bodies.add(PtrT<Ko::Kest::Object>(hidden));
    o->children.add(PtrT<Ko::Kest::Object>(child));
    child->bodies.add(PtrT<Ko::Kest::Object>(deep));
    RefT<Material> mat(new Material());
    RefT<Joint> joint(new Joint());

    toggleVisibility(
        {PtrT<DataClass>(o), PtrT<DataClass>(shown), PtrT<DataClass>(), PtrT<DataClass>(mat), PtrT<DataClass>(joint)});
    EXPECT_FALSE(shown->visible.get());
    EXPECT_TRUE(hidden->visible.get());
    EXPECT_FALSE(deep->visible.get());
    EXPECT_TRUE(alone->visible.get());

    toggleVisibility({PtrT<DataClass>(p)});
    EXPECT_TRUE(shown->visible.get());
    EXPECT_FALSE(hidden->visible.get());
    EXPECT_FALSE(alone->visible.get());
}

} // namespace
