// Reading vectors and matrices out of real lists, view positions, and the
// visibility toggle.
#include "support/XmlRoundTrip.h"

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

// Entries missing from the list take a default, (0, 0, 0, 1) for a vector of four and the identity
// for a matrix, and surplus entries are ignored. So {7, 8} reads as (7, 8, 0), and three values
// still give a fourth component of 1.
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
    // Matrices lie row by row in the list, which puts the translation at 3, 7 and 11. The 99 at
    // index 16 is past the matrix and must have no effect.
    m[3] = 5, m[7] = 6, m[11] = 7, m[16] = 99;
    h->values.set(m);
    const Ko::Matrix4x4T<double> mat = getMat(h->values);
    EXPECT_EQ(mat.transformAffPos(Ko::Vector3T<double>(0, 0, 0)), Ko::Vector3T<double>(5, 6, 7));
    EXPECT_EQ(getMatF(h->values)[15], 1.f);
    // Twelve values fill the first three rows; the last row stays (0, 0, 0, 1).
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
    // The field itself has a fixed size of 16, so 15 values are refused here and not filled up as
    // getMat would do.
    EXPECT_THROW(v->mat.set(std::vector<double>(15, 0.0)), Ko::Kest::ErrorTypeMismatch);
    EXPECT_STREQ(ViewPos::classInfo.name, "TesuViewPos");
    EXPECT_TRUE(v->isSharable());
    RefT<ViewPos> c(v->clone());
    EXPECT_EQ(c->speedPanZoom.get(), 10.0);
}

// The element and field names are the file's: a view position saves as it
// always did and reads back with every value, also through a clone.
TEST(ViewPos, SavesItsFieldsAndReadsThemBack) {
    Ko::Matrix4x4T<double> m;
    // Sixteen different values make a swapped or shifted entry show. Multiples of 0.5 are exact in
    // binary, so text and numbers can be compared for equality.
    for (int i = 0; i < 16; ++i) m[i] = 0.5 * i;
    RefT<ViewPos> v(new ViewPos("top", m, Ko::Vector3T<double>(1, -2, 3.25), 0.75));
    Ko::Kest::NameNewObjMap classes;
    TesuKestTest::reg<ViewPos>(classes);
    TesuKestTest::XmlRoundTrip io(classes, "/tmp/viewpos/mem.tesu");
    // What is saved is the clone, so a value lost in cloning would show in the text. The
    // comparison below skips the first line and starts at the element.
    const std::string text = io.save(RefT<Ko::Kest::Object>(v->clone()));
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "<TesuViewPos id=\"1\">\n"
              "  <name>top</name>\n"
              "  <mat fix=\"yes\" n=\"16\">0 0.5 1 1.5 2 2.5 3 3.5 4 4.5 5 5.5 6 6.5 7 7.5</mat>\n"
              "  <centerOrbit fix=\"yes\" n=\"3\">1 -2 3.25</centerOrbit>\n"
              "  <speedPanZoom>0.75</speedPanZoom>\n"
              "</TesuViewPos>\n");
    RefT<ViewPos> back(io.read(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name.get(), "top");
    EXPECT_EQ(getMat(back->mat), m);
    EXPECT_EQ(getVec3(back->centerOrbit), Ko::Vector3T<double>(1, -2, 3.25));
    EXPECT_EQ(back->speedPanZoom.get(), 0.75);
    EXPECT_TRUE(io.reports.empty());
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

    // "shown" is reached twice, through o and directly, yet flips once, and "deep" is reached
    // through a child of o. The null entry, the material and the joint change none of the bodies.
    toggleVisibility(
        {PtrT<DataClass>(o), PtrT<DataClass>(shown), PtrT<DataClass>(), PtrT<DataClass>(mat), PtrT<DataClass>(joint)});
    EXPECT_FALSE(shown->visible.get());
    EXPECT_TRUE(hidden->visible.get());
    EXPECT_FALSE(deep->visible.get());
    EXPECT_TRUE(alone->visible.get());

    // o was not added to the project, so the bodies are reached through the project's own list.
    // Each flips from its present state: "hidden" goes back to invisible while "shown" reappears.
    toggleVisibility({PtrT<DataClass>(p)});
    EXPECT_TRUE(shown->visible.get());
    EXPECT_FALSE(hidden->visible.get());
    EXPECT_FALSE(alone->visible.get());
}

} // namespace
