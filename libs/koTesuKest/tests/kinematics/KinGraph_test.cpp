// Kinematic graph queries on small graphs, long chains and random graphs,
// and the copy of a downstream sub-graph.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/KinGraph.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using KObject = Ko::Kest::Object;

// The recursive grounding search as it was before it kept its own stack:
// the reference that the stack version must agree with on every graph.
namespace reference {

// Gives null for an end that is not set, which visitJoint skips.
Body* body1(const Joint& j) { return j.body1.get().get(); }
Body* body2(const Joint& j) { return j.body2.get().get(); }

// Keeps the order of the body's own list and leaves out entries that are not joints, so the search
// meets the joints in the order the body holds them.
std::vector<Joint*> jointsOf(const Body& b) {
    std::vector<Joint*> out;
    for (const PtrT<KObject>& p : b.joints.get())
        if (auto* j = dynamic_cast<Joint*>(p.getClass())) out.push_back(j);
    return out;
}

bool insert(KinNodes& set, CoordSys& node) { return set.insert(RefT<CoordSys>(&node)).second; }

// The set is keyed by counted references, so the lookup makes one for the time of the call. The
// const_cast serves only that key; the node is not changed.
bool contains(const KinNodes& set, const CoordSys* node) {
    return set.count(RefT<CoordSys>(const_cast<CoordSys*>(node))) != 0;
}

// A depth-first search that takes joints in either direction and numbers the nodes as it meets
// them. A node goes into the result when a way from it reaches ground. A node that only leads back
// to an earlier one cannot be judged yet and waits in pending_, until the search is back at the
// node where the loop closes. Marks, pending entries and result carry over between the calls, so
// one object serves one search.
class Grounding {
public:
    explicit Grounding(const KinNodes& grounds) : grounds_(grounds) {}

    // Tells whether ground is reached from `b` without going back through `from`, which is null at
    // the start of a search. The body is marked before the early returns because visitJoint reads
    // its mark after the call, also when the body is ground itself.
    bool visitBody(Body& b, Joint* from) {
        mark(b);
        if (b.fix.get()) {
            insert(result_, b);
            return true;
        }
        if (contains(result_, &b)) return true;
        // A body in the given set ends the search just as a fixed one does: it is taken, and
        // nothing behind it is visited.
        if (contains(grounds_, &b)) {
            insert(result_, b);
            return true;
        }
        bool r = false;
        for (Joint* j : jointsOf(b)) {
            // Without this the way in would look like a loop back to the joint the search came
            // from.
            if (j == from) continue;
            auto it = marks_.find(j);
            if (it == marks_.end()) {
                // The visit stands before the `or`, so a branch is searched even when ground is
                // already found. As `r || visitJoint(...)` the later branches would be skipped and
                // their nodes missing from the result.
                const bool h = visitJoint(*j, &b);
                r = r || h;
                Mark& mb = marks_.at(&b);
                mb.low = std::min(mb.low, marks_.at(j).low);
                // The branch led back above this body, so a node further up decides; the entry
                // waits for the drain there.
                if (mb.low < mb.index) pending_.push_back({&b, mb.index, mb.low});
                // Example: in a-b-g with g fixed and a loop b-x-y-b, the nodes a, ab, b, bg, g get
                // 1 to 5 and the loop gets 6 to 10. Its last joint meets b again, so the loop's
                // entries have low 3. Back at b the threshold is 3 and `h` is false, so they are
                // dropped, though b itself reaches ground through bg.
                drain(mb.index, h);
            } else {
                Mark& mb = marks_.at(&b);
                // The joint was met before, so its index counts here, not its low. If it is
                // already in the result this body is on a way too; if not, the answer is still
                // open and the body waits.
                mb.low = std::min(mb.low, it->second.index);
                if (contains(result_, j))
                    r = true;
                else
                    pending_.push_back({&b, mb.index, mb.low});
            }
        }
        if (r) insert(result_, b);
        return r;
    }

    // The counterpart of visitBody. A joint has no fix flag here, so it is ground only when the
    // given set holds it.
    bool visitJoint(Joint& j, Body* from) {
        mark(j);
        if (contains(result_, &j)) return true;
        if (contains(grounds_, &j)) {
            insert(result_, j);
            return true;
        }
        bool r = false;
        // Both ends are tried, so direction does not matter. A joint with the same body at both
        // ends, entered from that body, has nowhere to go and returns false.
        for (Body* e : {body1(j), body2(j)}) {
            if (!e || e == from) continue;
            auto it = marks_.find(e);
            if (it == marks_.end()) {
                const bool h = visitBody(*e, &j);
                r = r || h;
                Mark& mj = marks_.at(&j);
                mj.low = std::min(mj.low, marks_.at(e).low);
                if (mj.low < mj.index) pending_.push_back({&j, mj.index, mj.low});
                drain(mj.index, h);
            } else {
                Mark& mj = marks_.at(&j);
                mj.low = std::min(mj.low, it->second.index);
                if (contains(result_, e))
                    r = true;
                else
                    pending_.push_back({&j, mj.index, mj.low});
            }
        }
        // Inserted only after both ends were searched. Until then a deeper node that meets this
        // joint again finds it undecided and becomes pending.
        if (r) insert(result_, j);
        return r;
    }

    // Moves the result out, so it is called once, at the end of the search.
    KinNodes take() { return std::move(result_); }

private:
    // `index` is the order of the visit, counted from 1. `low` starts equal to it and falls to the
    // smallest index found from this node; low < index means that the node is on a loop to an
    // earlier one.
    struct Mark {
        std::uint64_t index;
        std::uint64_t low;
    };
    // Holds the numbers as they were when the entry was made; a later change of the mark does not
    // reach it. A node may have several entries, which does no harm since the result is a set.
    struct Pending {
        CoordSys* node;
        std::uint64_t index;
        std::uint64_t low;
    };

    Mark& mark(CoordSys& node) {
        ++counter_;
        return marks_[&node] = Mark{counter_, counter_};
    }

    // Settles the pending entries from the highest index down, taking them into the result or
    // dropping them. The first entry with a low under the threshold ends the loop: it hangs on a
    // node above the caller, so it stays for a drain further up, together with the entries below
    // it.
    void drain(std::uint64_t threshold, bool take) {
        while (!pending_.empty()) {
            // The entries are in no order, so each round searches them all. That is slow but
            // plain, and the graphs compared with it are small.
            auto top = std::max_element(pending_.begin(), pending_.end(),
                                        [](const Pending& a, const Pending& b) { return a.index < b.index; });
            if (top->low < threshold) break;
            if (take) insert(result_, *top->node);
            pending_.erase(top);
        }
    }

    // Only a reference, so the caller's set must outlive the search.
    const KinNodes& grounds_;
    std::uint64_t counter_ = 0;
    std::map<const CoordSys*, Mark> marks_;
    std::vector<Pending> pending_;
    KinNodes result_;
};

// A start that is neither body nor joint gives an empty set.
KinNodes grounding(CoordSys& start, const KinNodes& grounds) {
    Grounding g(grounds);
    if (auto* b = dynamic_cast<Body*>(&start))
        g.visitBody(*b, nullptr);
    else if (auto* j = dynamic_cast<Joint*>(&start))
        g.visitJoint(*j, nullptr);
    return g.take();
}

} // namespace reference

/// A project whose bodies and joints are made by name.
struct Graph {
    RefT<Project> p{new Project()};
    // Ordered by name, so a walk over the bodies meets them in the same order on each run.
    std::map<char, RefT<Body>> bodies;
    std::vector<RefT<JointFix>> joints;

    // Makes the body at the first use of its name and returns the same one afterwards. `fix` can
    // only switch the flag on: a later b('a') leaves a fixed body fixed.
    Body& b(char name, bool fix = false) {
        RefT<Body>& body = bodies[name];
        if (!body) {
            body = RefT<Body>(new Body());
            p->bodies.add(PtrT<KObject>(body));
        }
        if (fix) body->fix.set(true);
        return *body;
    }
    // A 0 leaves that end open, and bodies not yet known are made on the way. The same letter
    // twice gives a joint from a body to itself.
    Joint& j(char from, char to) {
        RefT<JointFix> joint(new JointFix());
        p->joints.add(PtrT<KObject>(joint));
        if (from) joint->body1.set(PtrT<KObject>(&b(from)));
        if (to) joint->body2.set(PtrT<KObject>(&b(to)));
        joints.push_back(joint);
        return *joint;
    }
    // Letters go through b(), so one that is not in the graph yet would add a body to the project.
    KinNodes nodes(const std::string& bodyNames, std::vector<Joint*> js) {
        KinNodes out;
        for (char c : bodyNames) out.insert(RefT<CoordSys>(&b(c)));
        for (Joint* jt : js) out.insert(RefT<CoordSys>(jt));
        return out;
    }
};

TEST(KinGraph, LoneBody) {
    Graph g;
    Body& a = g.b('a');
    EXPECT_EQ(getKinGraph(a), g.nodes("a", {}));
    EXPECT_EQ(getKinSubGraph(a), g.nodes("a", {}));
    EXPECT_TRUE(getKinSubGraphGrounding(a).empty());
    EXPECT_EQ(getKinSubGraphSubGrounding(a, g.nodes("a", {})), g.nodes("a", {}));
    EXPECT_EQ(getKinSubGraphUngrounded(g.p), g.nodes("a", {}));
    // Sets the flag on the body that `a` already refers to, which turns the two answers about
    // grounding round.
    g.b('a', true);
    EXPECT_EQ(getKinSubGraphGrounding(a), g.nodes("a", {}));
    EXPECT_TRUE(getKinSubGraphUngrounded(g.p).empty());
}

TEST(KinGraph, DownstreamFollowsBody1ToBody2) {
    Graph g;
    Joint& up = g.j('u', 'a');
    Joint& ab = g.j('a', 'b');
    Joint& dangling = g.j('a', 0);
    // u lies upstream and stays out, while the joint without a body2 still counts as downstream of
    // a.
    EXPECT_EQ(getKinSubGraph(g.b('a')), g.nodes("ab", {&ab, &dangling}));
    EXPECT_EQ(getKinSubGraph(up), g.nodes("ab", {&up, &ab, &dangling}));
    EXPECT_EQ(getKinGraph(g.b('b')), g.nodes("uab", {&up, &ab, &dangling}));
    // A directed cycle ends.
    Joint& ba = g.j('b', 'a');
    EXPECT_EQ(getKinSubGraph(g.b('a')), g.nodes("ab", {&ab, &dangling, &ba}));
}

TEST(KinGraph, Loops) {
    Graph g;
    EXPECT_TRUE(getKinGraphLoops(g.p).empty());
    Joint& ab = g.j('a', 'b');
    g.j('b', 'c');
    EXPECT_TRUE(getKinGraphLoops(g.p).empty());
    Joint& ab2 = g.j('b', 'a');
    // Two joints between the same bodies close a loop whatever their directions; the branch to c
    // is not part of it.
    EXPECT_EQ(getKinGraphLoops(g.p), g.nodes("ab", {&ab, &ab2}));
    Joint& self = g.j('d', 'd');
    EXPECT_EQ(getKinGraphLoops(g.p), g.nodes("abd", {&ab, &ab2, &self}));
}

TEST(KinGraph, GroundingTakesLoopsOnTheWayOnly) {
    {
        Graph g;
        Joint& ab = g.j('a', 'b');
        Joint& bg = g.j('b', 'g');
        g.b('g', true);
        // A loop through b and two more bodies that leads nowhere else.
        g.j('b', 'x');
        g.j('x', 'y');
        g.j('y', 'b');
        EXPECT_EQ(getKinSubGraphGrounding(g.b('a')), g.nodes("abg", {&ab, &bg}));
    }
    {
        Graph g;
        Joint& ab = g.j('a', 'b');
        Joint& bg = g.j('b', 'g');
        g.b('g', true);
        // A second way to b, through c. From b the search runs over cb, c and ac back to a, which
        // has index 1, and so finds no ground by itself. The entries have low 1 and outlast the
        // drain at b with threshold 3. At a the threshold is 1 and the branch has reached g, so
        // they are taken.
        Joint& ac = g.j('a', 'c');
        Joint& cb = g.j('c', 'b');
        EXPECT_EQ(getKinSubGraphGrounding(g.b('a')), g.nodes("abcg", {&ab, &bg, &ac, &cb}));
    }
}

/// Bodies 0 to n - 1, joint i leading from body i to body i + 1. They are
/// in no project, whose collision matrix would grow with the square of n.
struct Chain {
    std::vector<RefT<Body>> bodies;
    std::vector<RefT<JointFix>> joints;

    explicit Chain(std::size_t n) {
        bodies.reserve(n);
        // One more than the n - 1 joints of the chain, which leaves room for a joint that closes
        // it.
        joints.reserve(n);
        for (std::size_t i = 0; i < n; ++i) bodies.emplace_back(new Body());
        for (std::size_t i = 0; i + 1 < n; ++i) link(i, i + 1);
    }
    // Both numbers must be below bodies.size(); they are not checked.
    void link(std::size_t from, std::size_t to) {
        joints.emplace_back(new JointFix());
        joints.back()->body1.set(PtrT<KObject>(bodies[from]));
        joints.back()->body2.set(PtrT<KObject>(bodies[to]));
    }
    KinNodes all() const {
        KinNodes out(bodies.begin(), bodies.end());
        out.insert(joints.begin(), joints.end());
        return out;
    }
};

/// Runs `f` on a thread whose stack holds 256 KiB, so that a search growing
/// the call stack with the chain fails with a chain of modest length.
void onSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    // Captures nothing, so it converts to the plain function pointer pthread_create wants; `f`
    // travels through the argument.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_attr_destroy(&attr);
    // Waits for the thread because it uses `f` and the caller's locals by reference.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// Hostile or just large files may link any number of bodies in one line;
// the search must not grow the call stack with them.
TEST(KinGraph, GroundingOfALongChain) {
    // 20000 bodies and 19999 joints on a stack of 262144 bytes leave under 7 bytes for a node, far
    // less than a call frame needs.
    constexpr std::size_t n = 20000;
    Chain c(n);
    onSmallStack([&] {
        EXPECT_TRUE(getKinSubGraphGrounding(*c.bodies.front()).empty());
        c.bodies.back()->fix.set(true);
        EXPECT_EQ(getKinSubGraphGrounding(*c.bodies.front()), c.all());
        // Closed into one long loop: without ground it hangs at the start and
        // is dropped; with a ground on it, the loop is the way, whole.
        c.bodies.back()->fix.set(false);
        c.link(n - 1, 0);
        EXPECT_TRUE(getKinSubGraphGrounding(*c.bodies.front()).empty());
        // The ground is joint 6666. Both directions round the loop lead to it from the start, so
        // all nodes are expected.
        EXPECT_EQ(getKinSubGraphSubGrounding(*c.bodies.front(), KinNodes{RefT<CoordSys>(c.joints[n / 3])}), c.all());
    });
}

TEST(KinGraph, GroundingAgreesWithTheRecursiveSearch) {
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        // A generator of its own for each seed, so a failure can be repeated from the seed in the
        // trace without running the ones before.
        std::mt19937 rng(seed);
        auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        Graph g;
        // 1 to 10 bodies and 0 to 15 joints. At least one body means that `nodes` is never empty,
        // which the draw of the grounds relies on.
        const int nBodies = 1 + below(10);
        const int nJoints = below(16);
        // One end in eight stays open. The letters stay within the bodies made before the joints,
        // so no joint adds a body.
        auto anyEnd = [&]() -> char { return below(8) == 0 ? char(0) : char('a' + below(nBodies)); };
        for (int i = 0; i < nBodies; ++i) g.b(char('a' + i), below(6) == 0);
        for (int i = 0; i < nJoints; ++i) g.j(anyEnd(), anyEnd());
        std::vector<CoordSys*> nodes;
        for (auto& [name, body] : g.bodies) nodes.push_back(body.get());
        for (const RefT<JointFix>& jt : g.joints) nodes.push_back(jt.get());
        KinNodes grounds;
        const int nGrounds = below(3);
        // The same node may be drawn twice; the set then holds it once.
        for (int i = 0; i < nGrounds; ++i) grounds.insert(RefT<CoordSys>(nodes[std::size_t(below(int(nodes.size())))]));
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", node " << i);
            CoordSys* start = nodes[i];
            EXPECT_EQ(getKinSubGraphSubGrounding(*start, grounds), reference::grounding(*start, grounds));
            EXPECT_EQ(getKinSubGraphGrounding(*start), reference::grounding(*start, KinNodes()));
        }
    }
}

TEST(KinGraph, UngroundedPartsOnly) {
    Graph g;
    Joint& free1 = g.j('a', 'b');
    g.j('c', 'd');
    g.b('d', true);
    EXPECT_EQ(getKinSubGraphUngrounded(g.p), g.nodes("ab", {&free1}));
}

TEST(KinGraph, CopyOfADownstreamChain) {
    Graph g;
    RefT<BodyProto> proto(new BodyProto());
    g.b('a').bodyProto.set(PtrT<KObject>(proto));
    Joint& up = g.j('u', 'a');
    Joint& ab = g.j('a', 'b');
    g.j('b', 'c');
    RefT<Frame> f(new Frame());
    g.b('a').frames.add(PtrT<KObject>(f));
    std::vector<RefT<KObject>> c = copyKinSubGraph(g.b('a'));
    // a, ab, b, bc and c. The joint from u and u itself are upstream and are not copied.
    ASSERT_EQ(c.size(), 5u);
    RefT<Body> ca{c[0]};
    ASSERT_TRUE(ca);
    EXPECT_EQ(ca->bodyProto.get(), PtrT<KObject>(proto));
    // The prototype is shared, not copied, so it now counts the original and the copy as its
    // users.
    EXPECT_EQ(proto->bodies.getNum(), 2u);
    EXPECT_EQ(ca->frames.getNum(), 0u);
    // The original has two joints, but the one from u was not copied.
    ASSERT_EQ(ca->joints.getNum(), 1u);
    RefT<Joint> cab{ca->joints.get(0)};
    EXPECT_EQ(cab->body1.get(), PtrT<KObject>(ca));
    EXPECT_NE(cab->body2.get(), PtrT<KObject>(&g.b('b')));
    EXPECT_FALSE(ca->project.get());
    // No copied joint may still hold on to a body of the original chain.
    for (const RefT<KObject>& o : c)
        if (RefT<Joint> cj{o}) {
            EXPECT_NE(cj->body1.get(), PtrT<KObject>(&g.b('a')));
            EXPECT_NE(cj->body2.get(), PtrT<KObject>(&g.b('b')));
            EXPECT_NE(cj->body2.get(), PtrT<KObject>(&g.b('c')));
        }
    EXPECT_EQ(g.b('a').joints.getNum(), 2u);
    EXPECT_EQ(up.body2.get(), PtrT<KObject>(&g.b('a')));
    EXPECT_EQ(ab.body2.get(), PtrT<KObject>(&g.b('b')));
    // A joint start: its copy has no body1.
    std::vector<RefT<KObject>> cj = copyKinSubGraph(ab);
    // ab, b, bc and c; a lies upstream of the joint.
    ASSERT_EQ(cj.size(), 4u);
    RefT<Joint> j0{cj[0]};
    ASSERT_TRUE(j0);
    EXPECT_FALSE(j0->body1.get());
    EXPECT_TRUE(j0->body2.get());
}

} // namespace
