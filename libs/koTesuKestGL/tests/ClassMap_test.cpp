// The drawer registry: one drawer per model object, factories and their
// order, the built-in table, the release set and the registry's end.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Frame.h>
#include <koTesuKestGL/GState.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/LibEntry.h>
#include <koTesuKestGL/Material.h>
#include <koTesuKestGL/Object.h>
#include <koTesuKestGL/Project.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuKestGL/Texture.h>
#include <koTesuKestGL/Track.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;

/// A factory of stub drawers that records what it was given.
struct Recording {
    // Plain addresses in call order, for comparison only; they keep no model alive.
    std::vector<const Kest::DataClass*> seen;
    // The returned function holds this, so it may be called only while the Recording lives.
    KGL::ClassMap::Factory factory() {
        return [this](KGL::ClassMap& map, Kest::DataClass& model) {
            seen.push_back(&model);
            return RefT<KGL::DataClass>(new StubDrawer(map, model));
        };
    }
};

// Takes a reference to a concrete model class through the implicit conversion to the base
// reference, which keeps the calls to get() and find() short.
RefT<Kest::DataClass> asModel(const RefT<Kest::DataClass>& m) { return m; }

TEST(ClassMap, OneDrawerPerObjectWhileBothLive) {
    KGL::ClassMap map;
    RefT<Kest::Body> body(new Kest::Body());
    RefT<KGL::DataClass> a = map.get(asModel(body));
    ASSERT_TRUE(a);
    EXPECT_EQ(map.get(asModel(body)).get(), a.get());
    EXPECT_EQ(map.find(asModel(body)).get(), a.get());
    EXPECT_EQ(a->get().get(), body.get());

    // The last owner gone (nothing in the release set): a new drawer.
    const void* old = a.get();
    a.reset();
    // find() looks up without building, so it comes back empty here, while the get() that follows
    // makes a new drawer.
    EXPECT_FALSE(map.find(asModel(body)));
    RefT<KGL::DataClass> b = map.get(asModel(body));
    ASSERT_TRUE(b);
    (void)old;

    // The model gone: no entry; the drawer goes on with an empty model.
    body.reset();
    EXPECT_FALSE(b->get());
    // A body drawer without a model answers that it is not visible, so callers may ask without
    // checking the model first. The cast holds because the table gives a Body model a KGL::Body.
    EXPECT_FALSE(static_cast<KGL::Body&>(*b).isVisible());
    // An empty model reference gives an empty result from both calls and builds nothing.
    EXPECT_FALSE(map.get(RefT<Kest::DataClass>()));
    EXPECT_FALSE(map.find(RefT<Kest::DataClass>()));
}

// With no factory registered, the built-in table alone decides. A class that isn't in the table
// gets no drawer, even if it is related to one that is.
TEST(ClassMap, BuiltInDrawersByExactClassId) {
    KGL::ClassMap map;
    struct Case {
        const char* what;
        RefT<Kest::DataClass> model;
        // A plain function pointer, so the checks can't capture anything. It is also called with
        // null when the registry has no drawer for the model.
        bool (*is)(KGL::DataClass*);
    };
    const auto none = [](KGL::DataClass* d) { return d == nullptr; };
    const Case cases[] = {
        {"body", RefT<Kest::DataClass>(new Kest::Body()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Body*>(d) != nullptr; }},
        {"prototype", RefT<Kest::DataClass>(new Kest::BodyProto()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::BodyProto*>(d) != nullptr; }},
        {"graphics state", RefT<Kest::DataClass>(new Kest::GState()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::GState*>(d) != nullptr; }},
        {"material", RefT<Kest::DataClass>(new Kest::Material()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Material*>(d) != nullptr; }},
        {"texture", RefT<Kest::DataClass>(new Kest::Texture()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Texture*>(d) != nullptr; }},
        {"library", RefT<Kest::DataClass>(new Kest::Library()), none},
        {"track", RefT<Kest::DataClass>(new Kest::Track()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Track*>(d) != nullptr; }},
        // A revolute joint is an axis joint like a prismatic one, but the
        // table goes by exact class id.
        {"revolute joint", RefT<Kest::DataClass>(new Kest::JointRevolute()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::JointAxis*>(d) && !dynamic_cast<KGL::JointPrismatic*>(d); }},
        {"prismatic joint", RefT<Kest::DataClass>(new Kest::JointPrismatic()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::JointPrismatic*>(d) != nullptr; }},
        {"fixed joint", RefT<Kest::DataClass>(new Kest::JointFix()),
         [](KGL::DataClass* d) { return typeid(*d) == typeid(KGL::Joint); }},
        {"track joint", RefT<Kest::DataClass>(new Kest::JointTrack()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::JointTrack*>(d) != nullptr; }},
        {"frame", RefT<Kest::DataClass>(new Kest::Frame()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Frame*>(d) != nullptr; }},
        {"object", RefT<Kest::DataClass>(new Kest::Object()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Object*>(d) != nullptr; }},
        {"project", RefT<Kest::DataClass>(new Kest::Project()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::Project*>(d) != nullptr; }},
        {"library entry", RefT<Kest::DataClass>(new Kest::LibEntry()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::LibEntry*>(d) != nullptr; }},
        {"track sensor", RefT<Kest::DataClass>(new Kest::SensorTrack()),
         [](KGL::DataClass* d) { return dynamic_cast<KGL::SensorTrack*>(d) != nullptr; }},
        // Only track sensors have a drawer.
        {"distance sensor", RefT<Kest::DataClass>(new Kest::SensorDistance()), none},
    };
    for (const Case& c : cases) {
        // Held for one pass of the loop, since the registry would otherwise let the drawer go
        // before it is checked.
        const RefT<KGL::DataClass> drawer = map.get(c.model);
        EXPECT_TRUE(c.is(drawer.get())) << c.what;
        if (!drawer) {
            // A get() that comes to nothing must not leave a trace that a later find() would take
            // for a drawer.
            EXPECT_FALSE(map.find(c.model)) << c.what << ": no entry is left behind";
        }
    }
}

TEST(ClassMap, FactoriesWinOverTheTableAndGoAgain) {
    KGL::ClassMap map;
    Recording rec;
    EXPECT_TRUE(map.registerDataClass(Kest::Body::classInfo, rec.factory()));
    // A second factory for the same class is refused, and the one already registered stays in
    // force.
    EXPECT_FALSE(map.registerDataClass(Kest::Body::classInfo, rec.factory()));
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::Track> track(new Kest::Track());
    // The two drawers are built in the order written, body first, and the recorded list below
    // depends on it.
    RefT<KGL::DataClass> forBody = map.get(asModel(body)), forTrack = map.get(asModel(track));
    EXPECT_TRUE(dynamic_cast<StubDrawer*>(forBody.get()));
    // Unlike the table's exact match, a factory also serves classes derived from its own, so the
    // one for Body takes the Track.
    EXPECT_TRUE(dynamic_cast<StubDrawer*>(forTrack.get())) << "subclasses take the factory too";
    EXPECT_EQ(rec.seen, (std::vector<const Kest::DataClass*>{body.get(), track.get()}));

    EXPECT_TRUE(map.unregisterDataClass(Kest::Body::classInfo));
    EXPECT_FALSE(map.unregisterDataClass(Kest::Body::classInfo));
    // Removing a factory affects only drawers built later. forBody is still held, so get() returns
    // it without building.
    EXPECT_EQ(map.get(asModel(body)).get(), forBody.get()) << "existing drawers stay";
    RefT<Kest::Body> other(new Kest::Body());
    // A new body finds no factory any more and falls back to the table. The temporary drawer lasts
    // until the end of the statement, long enough for the cast to be tested.
    EXPECT_TRUE(dynamic_cast<KGL::Body*>(map.get(asModel(other)).get()));
}

// Shows that the order of registration matters when one class derives from the other: to give
// tracks a factory of their own, register the base first and the subclass after it.
TEST(ClassMap, FactoryOrderOfBaseAndSubclass) {
    // Registered base first: the subclass lands behind it and serves tracks.
    // Registered subclass first: the base is appended and serves both.
    for (const bool baseFirst : {true, false}) {
        // A new registry for each pass, so that no factory from the pass before takes part.
        KGL::ClassMap map;
        Recording base, sub;
        if (baseFirst) {
            map.registerDataClass(Kest::Body::classInfo, base.factory());
            map.registerDataClass(Kest::Track::classInfo, sub.factory());
        } else {
            map.registerDataClass(Kest::Track::classInfo, sub.factory());
            map.registerDataClass(Kest::Body::classInfo, base.factory());
        }
        RefT<Kest::Body> body(new Kest::Body());
        RefT<Kest::Track> track(new Kest::Track());
        // The drawer is dropped at once; what counts is that the factory has noted the call.
        map.get(asModel(body));
        map.get(asModel(track));
        // Base first gives one call each: the body to base, the track to sub. Subclass first gives
        // base both models and sub none, so the counts are 2 and 0.
        EXPECT_EQ(base.seen.size(), baseFirst ? 1u : 2u) << baseFirst;
        EXPECT_EQ(sub.seen.size(), baseFirst ? 1u : 0u) << baseFirst;
    }
}

// A factory may ask the registry for the very object it is building for. The answer has to be
// empty; calling the factory again would recurse without end.
TEST(ClassMap, ADrawerBeingBuiltIsNotFound) {
    KGL::ClassMap map;
    bool askedOwn = false;
    map.registerDataClass(Kest::Body::classInfo, [&](KGL::ClassMap& m, Kest::DataClass& model) {
        // True when the inner get() gives nothing. As the flag starts false, the check at the end
        // also proves that the factory ran.
        askedOwn = !m.get(RefT<Kest::DataClass>(&model));
        return RefT<KGL::DataClass>(new StubDrawer(m, model));
    });
    RefT<Kest::Body> body(new Kest::Body());
    EXPECT_TRUE(map.get(asModel(body)));
    EXPECT_TRUE(askedOwn);
}

TEST(ClassMap, ReleaseSetKeepsDrawersUntilUnused) {
    KGL::ClassMap map;
    Recording rec;
    map.registerDataClass(Kest::Body::classInfo, rec.factory());
    RefT<Kest::Body> body(new Kest::Body());
    RefT<KGL::DataClass> drawer = map.get(asModel(body));
    // The cast is valid because the registered factory makes nothing but StubDrawer. This plain
    // pointer owns nothing and is used only while the release set or drawer holds the object.
    auto* stub = static_cast<StubDrawer*>(drawer.get());
    stub->regRelease();
    stub->regRelease();
    // A weak pointer: it doesn't keep the drawer alive, and it turns empty when the drawer ends.
    Ko::PtrT<KGL::DataClass> watch(drawer);
    drawer.reset();
    ASSERT_TRUE(watch) << "the release set keeps it";
    // The release set counts as an owner, so the entry can still be found after the test's own
    // reference has gone.
    EXPECT_EQ(map.find(asModel(body)).get(), stub);

    stub->incGLRef();
    // The result is the number of drawers that stay in the set. One GL use is enough to keep this
    // one, and its own release is not called, so the counter stays 0.
    EXPECT_EQ(map.release(), 1u) << "registered twice, kept once; in use, so kept";
    EXPECT_EQ(stub->releases, 0);
    stub->decGLRef();
    // With no GL use left, the set lets go of its reference, which was the last. From here stub
    // points to a destroyed object, so the checks go through watch and the registry.
    EXPECT_EQ(map.release(), 0u);
    EXPECT_FALSE(watch) << "released and dropped";
    EXPECT_FALSE(map.find(asModel(body)));
    // Releasing an empty set is allowed and gives 0.
    EXPECT_EQ(map.release(), 0u);
}

// The registry may end with drawers still in its release set. It then has to destroy them itself,
// while their models live on.
TEST(ClassMap, DestroyedWhileTheReleaseSetHoldsTheLastOwner) {
    RefT<Kest::Body> body(new Kest::Body());
    Ko::PtrT<KGL::DataClass> watch;
    {
        KGL::ClassMap map;
        map.registerDataClass(Kest::Body::classInfo, [](KGL::ClassMap& m, Kest::DataClass& model) {
            RefT<StubDrawer> d(new StubDrawer(m, model));
            // Registering inside the factory leaves the set as the sole owner once the temporary
            // result of get() has gone.
            d->regRelease();
            return RefT<KGL::DataClass>(d);
        });
        // Declared outside the block, watch can still be asked after the registry's end whether
        // the drawer went with it.
        watch = map.get(asModel(body));
        ASSERT_TRUE(watch);
    }
    EXPECT_FALSE(watch);
    body.reset(); // its delete signal finds no registry
}

} // namespace
