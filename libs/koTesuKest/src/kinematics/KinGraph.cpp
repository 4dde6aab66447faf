// Every walk keeps its own stack, so that a long chain of bodies cannot
// exhaust the call stack. The grounding is a depth-first search with low
// points (as in Tarjan's search for loops): a node that closes a loop waits
// in a queue until the search is back at the loop's first node and knows
// whether that node reaches the ground; the waiting nodes are then kept or
// dropped with it.
#include <koTesuKest/kinematics/KinGraph.h>

#include <koKest/Copy.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Project.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <unordered_map>
#include <utility>

namespace Ko::Tesu::Kest {

namespace {

Body* body1(const Joint& j) { return j.body1.get().get(); }
Body* body2(const Joint& j) { return j.body2.get().get(); }

std::vector<Joint*> jointsOf(const Body& b) {
    std::vector<Joint*> out;
    for (const PtrT<Ko::Kest::Object>& p : b.joints.get())
        if (auto* j = dynamic_cast<Joint*>(p.getClass())) out.push_back(j);
    return out;
}

Body* farEnd(const Joint& j, const Body& b) { return body1(j) == &b ? body2(j) : body1(j); }

bool insert(KinNodes& set, CoordSys& node) { return set.insert(RefT<CoordSys>(&node)).second; }

bool contains(const KinNodes& set, const CoordSys* node) {
    return set.count(RefT<CoordSys>(const_cast<CoordSys*>(node))) != 0;
}

// Walks with an explicit stack so that long chains cannot exhaust the
// call stack; neighbours are taken in list order.
void collect(KinNodes& out, Body& start) {
    std::vector<Body*> todo{&start};
    while (!todo.empty()) {
        Body* b = todo.back();
        todo.pop_back();
        if (!insert(out, *b)) continue;
        const std::vector<Joint*> js = jointsOf(*b);
        // Reverse push keeps the list order of the neighbours.
        std::vector<Body*> next;
        for (Joint* j : js) {
            if (!insert(out, *j)) continue;
            if (Body* far = farEnd(*j, *b)) next.push_back(far);
        }
        todo.insert(todo.end(), next.rbegin(), next.rend());
    }
}

void collectDown(KinNodes& out, Body& start) {
    std::vector<Body*> todo{&start};
    while (!todo.empty()) {
        Body* b = todo.back();
        todo.pop_back();
        if (!insert(out, *b)) continue;
        std::vector<Body*> next;
        for (Joint* j : jointsOf(*b)) {
            if (body1(*j) != b) continue;
            if (insert(out, *j) && body2(*j)) next.push_back(body2(*j));
        }
        todo.insert(todo.end(), next.rbegin(), next.rend());
    }
}

std::vector<Body*> projectBodies(const Project& p) {
    std::vector<Body*> out;
    for (const RefT<Ko::Kest::Object>& o : p.bodies.get())
        if (auto* b = dynamic_cast<Body*>(o.get())) out.push_back(b);
    return out;
}

// The depth-first search of the grounding with its low-point rule, one
// frame per node on a stack of its own.
class Grounding {
public:
    explicit Grounding(const KinNodes& grounds) : grounds_(grounds) {}

    KinNodes run(CoordSys& start) {
        if (!dynamic_cast<Body*>(&start) && !dynamic_cast<Joint*>(&start)) return {};
        const std::uint64_t i = mark(start);
        if (!endsHere(start)) open(start, nullptr, i);
        while (!stack_.empty()) {
            Frame& f = stack_.back();
            if (f.at == f.next.size()) {
                if (f.reaches) insert(result_, *f.node);
                const std::uint64_t low = f.low;
                const bool reaches = f.reaches;
                stack_.pop_back();
                if (!stack_.empty()) afterChild(stack_.back(), low, reaches);
                continue;
            }
            CoordSys* n = f.next[f.at++];
            if (n == f.from) continue;
            auto it = index_.find(n);
            if (it == index_.end()) {
                const std::uint64_t ni = mark(*n);
                // A node that ends the search returns at once, its low
                // still its index.
                if (endsHere(*n))
                    afterChild(f, ni, true);
                else
                    open(*n, f.node, ni);
            } else {
                f.low = std::min(f.low, it->second);
                if (contains(result_, n))
                    f.reaches = true;
                else
                    pend(f.node, f.index, f.low);
            }
        }
        return std::move(result_);
    }

private:
    struct Frame {
        CoordSys* node;
        CoordSys* from; //!< the neighbour it was reached through, skipped
        std::vector<CoordSys*> next;
        std::size_t at;
        std::uint64_t index;
        std::uint64_t low;
        bool reaches; //!< some neighbour leads to the ground
    };
    struct Pending {
        CoordSys* node;
        std::uint64_t index;
        std::uint64_t low;
        std::uint64_t order; //!< entries of one node leave in the order they came
    };
    /// Orders the queue so that its top is the largest index, the first
    /// pushed of its node's entries.
    struct Lower {
        bool operator()(const Pending& a, const Pending& b) const {
            return a.index != b.index ? a.index < b.index : a.order > b.order;
        }
    };

    std::uint64_t mark(CoordSys& node) {
        ++counter_;
        index_[&node] = counter_;
        return counter_;
    }

    // Fixed bodies and grounds are taken in but never passed through.
    bool endsHere(CoordSys& node) {
        auto* b = dynamic_cast<Body*>(&node);
        if (b && b->fix.get()) {
            insert(result_, node);
            return true;
        }
        if (contains(result_, &node)) return true;
        if (contains(grounds_, &node)) {
            insert(result_, node);
            return true;
        }
        return false;
    }

    void open(CoordSys& node, CoordSys* from, std::uint64_t index) {
        std::vector<CoordSys*> next;
        if (auto* b = dynamic_cast<Body*>(&node)) {
            for (Joint* j : jointsOf(*b)) next.push_back(j);
        } else if (auto* j = dynamic_cast<Joint*>(&node)) {
            for (Body* e : {body1(*j), body2(*j)})
                if (e) next.push_back(e);
        }
        stack_.push_back(Frame{&node, from, std::move(next), 0, index, index, false});
    }

    void afterChild(Frame& f, std::uint64_t childLow, bool reaches) {
        f.reaches = f.reaches || reaches;
        f.low = std::min(f.low, childLow);
        if (f.low < f.index) pend(f.node, f.index, f.low);
        drain(f.index, reaches);
    }

    void pend(CoordSys* node, std::uint64_t index, std::uint64_t low) {
        pending_.push(Pending{node, index, low, ++pushed_});
    }

    void drain(std::uint64_t threshold, bool take) {
        while (!pending_.empty() && pending_.top().low >= threshold) {
            if (take) insert(result_, *pending_.top().node);
            pending_.pop();
        }
    }

    const KinNodes& grounds_;
    std::uint64_t counter_ = 0;
    std::uint64_t pushed_ = 0;
    std::unordered_map<const CoordSys*, std::uint64_t> index_;
    std::vector<Frame> stack_;
    std::priority_queue<Pending, std::vector<Pending>, Lower> pending_;
    KinNodes result_;
};

} // namespace

KinNodes getKinGraph(CoordSys& start) {
    KinNodes out;
    if (auto* b = dynamic_cast<Body*>(&start)) {
        collect(out, *b);
    } else if (auto* j = dynamic_cast<Joint*>(&start)) {
        insert(out, *j);
        if (Body* b1 = body1(*j)) collect(out, *b1);
        if (Body* b2 = body2(*j)) collect(out, *b2);
    }
    return out;
}

KinNodes getKinSubGraph(CoordSys& start) {
    KinNodes out;
    if (auto* b = dynamic_cast<Body*>(&start)) {
        collectDown(out, *b);
    } else if (auto* j = dynamic_cast<Joint*>(&start)) {
        insert(out, *j);
        if (Body* b2 = body2(*j)) collectDown(out, *b2);
    }
    return out;
}

KinNodes getKinSubGraphSubGrounding(CoordSys& start, const KinNodes& grounds) { return Grounding(grounds).run(start); }

KinNodes getKinSubGraphGrounding(CoordSys& start) { return getKinSubGraphSubGrounding(start, KinNodes()); }

KinNodes getKinGraphLoops(const RefT<Project>& project) {
    KinNodes out;
    if (!project) return out;
    std::map<const CoordSys*, CoordSys*> parent;
    auto chain = [&](CoordSys* from) {
        std::vector<CoordSys*> c;
        for (CoordSys* n = from; n; n = parent[n]) c.push_back(n);
        return c;
    };
    // search(B, via) with an explicit stack of (body, via) pairs; joints are
    // walked per body in list order, one frame per body.
    struct Visit {
        Body* body;
        std::vector<Joint*> joints;
        std::size_t next = 0;
    };
    for (Body* root : projectBodies(*project)) {
        if (parent.count(root)) continue;
        std::vector<Visit> stack;
        auto enter = [&](Body* b, Joint* via) {
            if (!parent.count(b)) {
                parent[b] = via;
                stack.push_back(Visit{b, jointsOf(*b)});
                return;
            }
            std::vector<CoordSys*> c1 = chain(via);
            std::vector<CoordSys*> c2 = chain(parent[b]);
            while (!c1.empty() && !c2.empty() && c1.back() == c2.back()) {
                c1.pop_back();
                c2.pop_back();
            }
            insert(out, *b);
            for (CoordSys* n : c1) insert(out, *n);
            for (CoordSys* n : c2) insert(out, *n);
        };
        enter(root, nullptr);
        while (!stack.empty()) {
            Visit& f = stack.back();
            if (f.next == f.joints.size()) {
                stack.pop_back();
                continue;
            }
            Joint* j = f.joints[f.next++];
            Body* b = f.body;
            if (parent.count(j)) continue;
            parent[j] = b;
            if (Body* far = farEnd(*j, *b)) enter(far, j);
        }
    }
    return out;
}

KinNodes getKinSubGraphUngrounded(const RefT<Project>& project) {
    KinNodes out;
    if (!project) return out;
    KinNodes visited;
    for (Body* b : projectBodies(*project)) {
        if (contains(visited, b)) continue;
        const KinNodes part = getKinGraph(*b);
        bool grounded = false;
        for (const RefT<CoordSys>& n : part) {
            if (auto* pb = dynamic_cast<Body*>(n.get()); pb && pb->fix.get()) grounded = true;
            visited.insert(n);
        }
        if (!grounded) out.insert(part.begin(), part.end());
    }
    return out;
}

std::vector<RefT<Ko::Kest::Object>> copyKinSubGraph(CoordSys& start) {
    std::vector<RefT<Ko::Kest::Object>> result;
    const KinNodes sub = getKinSubGraph(start);
    if (sub.empty()) return result;
    std::map<const CoordSys*, RefT<Ko::Kest::Object>> copies;
    auto copyOne = [&](CoordSys& node) {
        Ko::Kest::Copy::Context ctx;
        RefT<Ko::Kest::Object> c = ctx.copy(node);
        ctx.end();
        copies[&node] = c;
        result.push_back(c);
    };
    copyOne(start);
    for (const RefT<CoordSys>& n : sub)
        if (n.get() != &start) copyOne(*n);
    auto copyOf = [&](Body* b) {
        auto it = b ? copies.find(b) : copies.end();
        return it == copies.end() ? PtrT<Ko::Kest::Object>() : PtrT<Ko::Kest::Object>(it->second);
    };
    for (const RefT<CoordSys>& n : sub)
        if (auto* j = dynamic_cast<Joint*>(n.get()))
            if (RefT<Joint> jc{copies.at(j)}) {
                jc->body1.set(copyOf(body1(*j)));
                jc->body2.set(copyOf(body2(*j)));
            }
    for (const RefT<CoordSys>& n : sub)
        if (auto* b = dynamic_cast<Body*>(n.get()))
            if (RefT<Body> bc{copies.at(b)}) bc->bodyProto.set(b->bodyProto.FieldPtrDblLink::get());
    return result;
}

} // namespace Ko::Tesu::Kest
