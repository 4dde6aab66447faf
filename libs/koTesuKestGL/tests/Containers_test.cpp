// The container drawers without GL: their lists in step with the model,
// update forwarding, highlight, the two-phase pick, the touch point and the
// routing and order of bounding spheres.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/LibEntry.h>
#include <koTesuKestGL/Object.h>
#include <koTesuKestGL/Project.h>
#include <koTesuKestGL/Sensor.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace KoKestGLTest;
using Hit = KGL::Isect::Hit;
using IsectContext = KGL::Isect::Context;

// Has a matrix but no prototype, so it can show a glyph but offers no solid shape to draw or hit.
RefT<Kest::Body> plainBody(const M& mat = M()) {
    RefT<Kest::Body> body(new Kest::Body());
    setMat(*body, mat);
    return body;
}

// Follows two body lists through replace, append, remove and insert. The old drawers stay
// referenced in a vector, so their GL reference counts can still be read after a container has
// dropped them.
TEST(Containers, ReplaceTable) {
    KGL::ClassMap map;
    RefT<Kest::Object> object(new Kest::Object());
    std::vector<RefT<Kest::Body>> bodies;
    for (int i = 0; i < 6; ++i) {
        bodies.push_back(plainBody());
        object->bodies.add(ptr(bodies.back()));
    }
    // The bodies were added before this drawer exists, so it must take over the present list and
    // not just follow later changes.
    RefT<KGL::Object> d = drawerOf<KGL::Object>(map, object);
    ASSERT_TRUE(d);
    std::vector<RefT<KGL::Body>> old;
    for (const RefT<Kest::Body>& b : bodies) old.push_back(drawerOf<KGL::Body>(map, b));
    ASSERT_EQ(d->getBodies().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(d->getBodies()[i], old[i]) << i;
    UpdateCounter updates(*d);

    // Elements 2 … 4 replaced by one.
    RefT<Kest::Body> fresh = plainBody();
    const PtrT<Ko::Kest::Object> one[] = {ptr(fresh)};
    // Replaces three entries from index 2 by one: six bodies become four, and the last moves from
    // index 5 to 3. The whole call must reach observers as a single update.
    object->bodies.replace(2, 3, 1, one);
    EXPECT_EQ(updates.take(), 1);
    const std::vector<RefT<KGL::Body>> expected = {old[0], old[1], drawerOf<KGL::Body>(map, fresh), old[5]};
    EXPECT_EQ(d->getBodies(), expected);
    for (const std::size_t i : {2, 3, 4}) EXPECT_EQ(old[i]->getNumGLRefs(), 0u) << i;
    for (const std::size_t i : {0, 1, 5}) EXPECT_EQ(old[i]->getNumGLRefs(), 1u) << i;
    // The moved entry keeps its connection; the dropped ones lost theirs.
    setMat(*bodies[5], M::makeTranslation({1, 0, 0}));
    EXPECT_EQ(updates.take(), 1);
    setMat(*bodies[3], M::makeTranslation({1, 0, 0}));
    EXPECT_EQ(updates.take(), 0);

    // Two appended to three, in a project that shares bodies with the
    // object.
    RefT<Kest::Project> project(new Kest::Project());
    for (int i = 0; i < 3; ++i) project->bodies.add(ptr(bodies[i]));
    RefT<KGL::Project> p = drawerOf<KGL::Project>(map, project);
    const std::vector<RefT<KGL::Body>> before = p->getBodies();
    project->bodies.add(ptr(bodies[3]));
    project->bodies.add(ptr(bodies[4]));
    ASSERT_EQ(p->getBodies().size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(p->getBodies()[i], before[i]) << i;
    // Body 4 left the object earlier, but its drawer is still alive in old, so the project must
    // get that same drawer from the map and not a second one for the same model.
    EXPECT_EQ(p->getBodies()[4], old[4]);

    // A drawer held by two containers counts 2, then 1, then 0.
    const RefT<KGL::Body>& shared = old[0];
    EXPECT_EQ(shared->getNumGLRefs(), 2u);
    object->bodies.remove(0);
    EXPECT_EQ(shared->getNumGLRefs(), 1u);
    EXPECT_TRUE(map.find(RefT<Kest::DataClass>(bodies[0]))) << "still registered";
    object->bodies.add(ptr(bodies[0]), 0);
    EXPECT_EQ(shared->getNumGLRefs(), 2u);
    // Destroying a container drawer must give back the GL references of its entries: the count
    // goes from 2 to 0 with neither model list touched.
    d.reset();
    p.reset();
    EXPECT_EQ(shared->getNumGLRefs(), 0u);
}

// A matrix change travels from the body's drawer through the child object to the top one. A second
// connection or a repeated signal at some level would show up as a count of 2.
TEST(Containers, OneUpdatePerLevel) {
    KGL::ClassMap map;
    RefT<Kest::Object> top(new Kest::Object()), child(new Kest::Object());
    RefT<Kest::Body> body = plainBody();
    child->bodies.add(ptr(body));
    top->children.add(ptr(child));
    RefT<KGL::Object> d = drawerOf<KGL::Object>(map, top);
    RefT<KGL::Object> c = drawerOf<KGL::Object>(map, child);
    ASSERT_EQ(d->getChildren().size(), 1u);
    EXPECT_EQ(d->getChildren()[0], c);
    UpdateCounter atTop(*d), atChild(*c), atBody(*drawerOf<KGL::Body>(map, body));
    setMat(*body, M::makeTranslation({0, 1, 0}));
    EXPECT_EQ(atBody.get(), 1);
    EXPECT_EQ(atChild.get(), 1);
    EXPECT_EQ(atTop.get(), 1);
}

/// An object with a body showing the unit square at the origin.
struct SquareObject {
    // Declared first and so destroyed last, after the drawers made with it.
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto);
    RefT<Kest::Object> object{new Kest::Object()};
    RefT<KGL::Object> drawer;
    RefT<KGL::Body> bodyDrawer;

    SquareObject() {
        object->bodies.add(ptr(body));
        drawer = drawerOf<KGL::Object>(map, object);
        bodyDrawer = drawerOf<KGL::Body>(map, body);
    }
    // Picks through the middle of the square, which spans 0 to 1 in x and y. The container may
    // change the highlight flag and draw mode while it asks its parts, so the context must come
    // back as it went in, hit or miss.
    bool pick(KGL::HLMode mode, Hit& hit, unsigned drawMode = 0x01) {
        IsectContext ctx(mode, drawMode);
        Pick p(0.5, 0.5);
        const bool result = drawer->isect(p.seg, p.frustum, ctx, hit);
        EXPECT_FALSE(ctx.isHighlight()) << "the flag is given back";
        EXPECT_EQ(ctx.getDrawMode(), drawMode) << "the draw mode is given back";
        return result;
    }
};

// What a pick may hit depends on its mode and on the container's highlight. The highlight is set
// without recursion, so the body's own bits stay clear and the differences come from what the
// container passes down.
TEST(Containers, PickPopulations) {
    struct Case {
        const char* what;
        // Value 1 highlights the container in mode 0, value 2 in mode 1; 0 leaves it plain.
        std::uint32_t containerHL;
        KGL::HLMode mode;
        bool hit;
    };
    // Just the mode-0 bit is handed to the parts. With it set, a plain pick misses and a mode-0
    // pick hits; without it the two swap. The mode-1 bit changes neither answer: 2 gives the same
    // results as 0.
    const Case cases[] = {
        {"plain pick", 0, KGL::HLModeNone, true},
        {"plain pick below a mode-0 highlight: nobody asked", 1, KGL::HLModeNone, false},
        {"mode 0 below a mode-0 highlight: the body counts as highlighted", 1, KGL::HLModeSel, true},
        {"mode 0 without highlight", 0, KGL::HLModeSel, false},
        {"mode 0 below a mode-1 bit: nothing passed down", 2, KGL::HLModeSel, false},
        {"plain pick below a mode-1 bit", 2, KGL::HLModeNone, true},
        {"mode 1 below a mode-1 bit: nothing passed down", 2, KGL::HLModeHover, false},
    };
    for (const Case& c : cases) {
        SquareObject o;
        if (c.containerHL & 1) o.drawer->setHighlight(KGL::HLModeSel, true, false);
        if (c.containerHL & 2) o.drawer->setHighlight(KGL::HLModeHover, true, false);
        Hit hit;
        EXPECT_EQ(o.pick(c.mode, hit), c.hit) << c.what;
        // The hit names the body's drawer, not the container that was asked, and a miss leaves the
        // fresh hit empty.
        EXPECT_EQ(hit.dataClass.get(), c.hit ? o.bodyDrawer.get() : nullptr) << c.what;
        if (c.hit) {
            EXPECT_EQ(hit.hlMode, c.mode) << c.what;
        }
    }
}

TEST(Containers, AGlyphHitEndsTheSolidPhase) {
    // A body without prototype has its glyph at the origin; a square body
    // above it, nearer to the eye, covers the same place.
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> glyphBody = plainBody(), square = makeBody(*proto, M::makeTranslation({-0.5, -0.5, 5}));
    RefT<Kest::Object> object(new Kest::Object());
    object->bodies.add(ptr(glyphBody));
    object->bodies.add(ptr(square));
    RefT<KGL::Object> d = drawerOf<KGL::Object>(map, object);
    struct Case {
        unsigned drawMode;
        const RefT<Kest::Body>* expected;
    };
    // 0x09 is the solid bit 0x01 and the glyph bit 0x08 together. By distance the square at z 5
    // would win, but the glyph must, since its hit ends the search. Each bit alone finds its own
    // part.
    const Case cases[] = {{0x09, &glyphBody}, {0x01, &square}, {0x08, &glyphBody}};
    for (const Case& c : cases) {
        IsectContext ctx(KGL::HLModeNone, c.drawMode);
        Pick p(0, 0);
        Hit hit;
        ASSERT_TRUE(d->isect(p.seg, p.frustum, ctx, hit)) << c.drawMode;
        EXPECT_EQ(hit.dataClass.get(), map.find(RefT<Kest::DataClass>(*c.expected)).get()) << c.drawMode;
    }
}

TEST(Containers, HighlightRecursion) {
    KGL::ClassMap map;
    RefT<Kest::Project> project(new Kest::Project());
    RefT<Kest::Body> body = plainBody();
    project->bodies.add(ptr(body));
    RefT<Kest::Object> object(new Kest::Object()), child(new Kest::Object());
    object->children.add(ptr(child));
    object->bodies.add(ptr(body));
    RefT<KGL::Object> d = drawerOf<KGL::Object>(map, object);
    RefT<KGL::Object> c = drawerOf<KGL::Object>(map, child);
    RefT<KGL::Body> b = drawerOf<KGL::Body>(map, body);
    RefT<KGL::Project> p = drawerOf<KGL::Project>(map, project);
    for (const KGL::HLMode m : {KGL::HLModeSel, KGL::HLModeHover}) {
        EXPECT_FALSE(d->isHighlighted(m));
        EXPECT_FALSE(p->isHighlighted(m));
    }

    d->setHighlight(KGL::HLModeHover, true, false);
    EXPECT_TRUE(d->isHighlighted(KGL::HLModeHover));
    EXPECT_FALSE(c->isHighlighted(KGL::HLModeHover));
    EXPECT_FALSE(b->isHighlighted(KGL::HLModeHover));

    d->setHighlight(KGL::HLModeSel, true, true);
    EXPECT_TRUE(c->isHighlighted(KGL::HLModeSel));
    EXPECT_TRUE(b->isHighlighted(KGL::HLModeSel));
    // Clearing has to recurse as setting does, or parts would stay highlighted after their
    // container.
    d->setHighlight(KGL::HLModeSel, false, true);
    EXPECT_FALSE(d->isHighlighted(KGL::HLModeSel));
    EXPECT_FALSE(c->isHighlighted(KGL::HLModeSel));
    EXPECT_FALSE(b->isHighlighted(KGL::HLModeSel));

    // Mode 3: no bit of the container's, but passed on.
    const KGL::HLMode three = KGL::HLMode(3);
    p->setHighlight(three, true, true);
    EXPECT_FALSE(p->isHighlighted(three));
    EXPECT_TRUE(b->isHighlighted(three));
}

// The drawer must watch its entry's fields as they come and go, for the touch point is a field
// that may be added after the drawer exists.
TEST(Containers, TouchPoint) {
    KGL::ClassMap map;
    RefT<Kest::LibEntry> entry(new Kest::LibEntry("entry"));
    KGL::LibEntry* d = new KGL::LibEntry(map, *entry);
    RefT<KGL::LibEntry> held(d);
    UpdateCounter updates(*d);
    M tp = M::makeTranslation({1, 2, 3});
    // The constructor attaches the field to the entry, so no add call follows. The value is the
    // sixteen numbers of the matrix.
    auto* field =
        new Ko::Kest::MFieldReals(*entry, Kest::LibEntry::FieldTouchpoint, 0, std::vector<double>(tp.m, tp.m + 16));
    EXPECT_EQ(updates.take(), 1) << "added";
    tp = M::makeTranslation({4, 5, 6});
    field->set(std::vector<double>(tp.m, tp.m + 16));
    EXPECT_EQ(updates.take(), 1) << "changed";
    entry->removeField(*field);
    EXPECT_EQ(updates.take(), 1) << "removed";

    // Another type under the name, or another name, changes nothing.
    auto* real = new Ko::Kest::FieldReal(*entry, Kest::LibEntry::FieldTouchpoint);
    auto* other = new Ko::Kest::MFieldReals(*entry, "touchpoints", 0, std::vector<double>(16, 0.0));
    other->set(std::vector<double>(16, 1.0));
    real->set(2.0);
    entry->removeField(*real);
    entry->removeField(*other);
    EXPECT_EQ(updates.take(), 0);

    // An entry made with its touch point follows it from the start.
    new Ko::Kest::MFieldReals(*entry, Kest::LibEntry::FieldTouchpoint, 0, std::vector<double>(tp.m, tp.m + 16));
    // Here the field is older than the drawer, so no signal of its adding arrives. The constructor
    // itself must connect to it, or the change below would go unnoticed.
    RefT<KGL::LibEntry> second(new KGL::LibEntry(map, *entry));
    UpdateCounter secondUpdates(*second);
    entry->findField<Ko::Kest::MFieldReals>(Kest::LibEntry::FieldTouchpoint)->set(std::vector<double>(16, 1.0));
    EXPECT_EQ(secondUpdates.get(), 1);
}

/// Drawers that log which spheres they were asked for, and what they
/// answered.
struct SphereLog {
    struct Entry {
        std::string kind;
        unsigned a, b, c;
        Ko::BSphereT<double> answer;
    };
    std::vector<Entry> entries;
};

// Wraps a real drawer class: the base computes the sphere, and the override writes down masks and
// answer without altering either.
template <class Base, class Model>
class Logging : public Base {
public:
    Logging(KGL::ClassMap& map, Model& model, SphereLog& log, const char* kind)
        : Base(map, model), log_(log), kind_(kind) {}
    Ko::BSphereT<double> getBSphere(KGL::Context& ctx, unsigned a, unsigned b, unsigned c) override {
        const Ko::BSphereT<double> answer = Base::getBSphere(ctx, a, b, c);
        log_.entries.push_back({kind_, a, b, c, answer});
        return answer;
    }

private:
    SphereLog& log_;
    const char* kind_;
};

// Makes the map build logging drawers for a model class. It has to run before the first drawer of
// that class is made, since a drawer that exists already would not log.
template <class Base, class Model>
void registerLogging(KGL::ClassMap& map, SphereLog& log, const char* kind) {
    map.registerDataClass(Model::classInfo, [&log, kind](KGL::ClassMap& m, Kest::DataClass& model) {
        return RefT<KGL::DataClass>(new Logging<Base, Model>(m, static_cast<Model&>(model), log, kind));
    });
}

TEST(Containers, ProjectSpheresRoutedAndMergedInOrder) {
    KGL::ClassMap map;
    SphereLog log;
    registerLogging<KGL::BodyProto, Kest::BodyProto>(map, log, "proto");
    registerLogging<KGL::Body, Kest::Body>(map, log, "body");
    registerLogging<KGL::Joint, Kest::JointFix>(map, log, "joint");
    registerLogging<KGL::SensorTrack, Kest::SensorTrack>(map, log, "sensor");

    RefT<Kest::Project> project(new Kest::Project());
    RefT<Kest::BodyProto> proto = makeSquareProto();
    project->bodyProtos.add(ptr(proto));
    RefT<Kest::Body> b1 = makeBody(*proto, M::makeTranslation({3, 0, 0})),
                     b2 = plainBody(M::makeTranslation({0, 4, 0}));
    project->bodies.add(ptr(b1));
    project->bodies.add(ptr(b2));
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    setMat(joint->mat, M::makeTranslation({0, 0, 7}));
    joint->body1.set(ptr(b1));
    project->joints.add(ptr(joint));
    RefT<Kest::Track> track = lineTrack({V(10, 0, 0)});
    RefT<Kest::SensorTrack> sensor(new Kest::SensorTrack());
    sensor->track.set(ptr(track));
    project->sensors.add(ptr(sensor));
    RefT<KGL::Project> d = drawerOf<KGL::Project>(map, project);
    ASSERT_EQ(d->getBodyProtos().size(), 1u);
    ASSERT_TRUE(d->getBodyProtos()[0] && d->getBodies()[0] && d->getBodies()[1] && d->getJoints()[0] &&
                d->getSensors()[0]);
    KGL::Context ctx;

    struct Case {
        unsigned a, b, c;
        std::vector<std::string> asked;
        // Flattened, three numbers per drawer: drawer i has its masks at 3 * i, 3 * i + 1 and 3 *
        // i + 2.
        std::vector<unsigned> masks; // a, b, c of each asked drawer
    };
    // The third case shows the routing. The prototype gets each mask cut to 0x101, so 0x1FF,
    // 0x101, 0x4 arrive as 0x101, 0x101, 0. Bodies get them cut to 0xFE: 0xFE, 0, 0x4. Joint and
    // sensor receive the masks whole, yet by the first case 0x01 alone does not reach them.
    const Case cases[] = {
        {0x01, 0, 0, {"proto"}, {0x01, 0, 0}},
        {0x08, 0, 0, {"body", "body", "joint", "sensor"}, {0x08, 0, 0, 0x08, 0, 0, 0x08, 0, 0, 0x08, 0, 0}},
        {0x1FF,
         0x101,
         0x4,
         {"proto", "body", "body", "joint", "sensor"},
         {0x101, 0x101, 0, 0xFE, 0, 0x4, 0xFE, 0, 0x4, 0x1FF, 0x101, 0x4, 0x1FF, 0x101, 0x4}},
    };
    for (const Case& c : cases) {
        log.entries.clear();
        const Ko::BSphereT<double> result = d->getBSphere(ctx, c.a, c.b, c.c);
        ASSERT_EQ(log.entries.size(), c.asked.size()) << c.a;
        Ko::BSphereT<double> expected;
        for (std::size_t i = 0; i < log.entries.size(); ++i) {
            const SphereLog::Entry& e = log.entries[i];
            EXPECT_EQ(e.kind, c.asked[i]) << c.a << " " << i;
            EXPECT_EQ(e.a, c.masks[3 * i]) << c.a << " " << i;
            EXPECT_EQ(e.b, c.masks[3 * i + 1]) << c.a << " " << i;
            EXPECT_EQ(e.c, c.masks[3 * i + 2]) << c.a << " " << i;
            expected.add(e.answer);
        }
        EXPECT_EQ(result.valid, expected.valid) << c.a;
        // Exact comparison of doubles works here because the same spheres are added in the same
        // order, with the same rounding.
        EXPECT_EQ(result.centre, expected.centre) << c.a;
        EXPECT_EQ(result.radius, expected.radius) << c.a;
    }
    // In another order the union differs: the order is what was asked for.
    log.entries.clear();
    const Ko::BSphereT<double> all = d->getBSphere(ctx, 0x1FF, 0, 0);
    Ko::BSphereT<double> reversed;
    // A pairwise union of spheres can depend on the order. Were the reversed one equal too, the
    // comparisons above would say nothing about order.
    for (auto it = log.entries.rbegin(); it != log.entries.rend(); ++it) reversed.add(it->answer);
    EXPECT_NE(all.centre, reversed.centre);

    // An empty container: nothing drawn, picked or bounded.
    RefT<Kest::Object> nothing(new Kest::Object());
    RefT<KGL::Object> empty = drawerOf<KGL::Object>(map, nothing);
    Pick pick(0, 0);
    IsectContext ictx(KGL::HLModeNone, ~0u);
    Hit hit;
    EXPECT_FALSE(empty->isect(pick.seg, pick.frustum, ictx, hit));
    // With every bit asked the result must still be invalid, not a point at the origin that would
    // enlarge a union it is added to.
    EXPECT_FALSE(empty->getBSphere(ctx, ~0u, ~0u, ~0u).valid);
}

} // namespace
