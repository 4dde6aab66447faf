// The walks over connected and downstream nodes keep their own stack. The
// grounding is a depth-first search with low points (as in Tarjan's search
// for loops): a node that closes a loop waits in a queue until the search
// is back at the loop's first node and knows whether that node reaches the
// ground; the waiting nodes are then kept or dropped with it.
#include <koTesuKest/kinematics/KinGraph.h>

#include <koKest/Copy.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Project.h>

#include <algorithm>
#include <map>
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

// The depth-first search of the grounding with its low-point rule.
class Grounding {
public:
    explicit Grounding(const KinNodes& grounds) : grounds_(grounds) {}

    bool visitBody(Body& b, Joint* from) {
        mark(b);
        if (b.fix.get()) {
            insert(result_, b);
            return true;
        }
        if (contains(result_, &b)) return true;
        if (contains(grounds_, &b)) {
            insert(result_, b);
            return true;
        }
        bool r = false;
        for (Joint* j : jointsOf(b)) {
            if (j == from) continue;
            auto it = marks_.find(j);
            if (it == marks_.end()) {
                const bool h = visitJoint(*j, &b);
                r = r || h;
                Mark& mb = marks_.at(&b);
                mb.low = std::min(mb.low, marks_.at(j).low);
                if (mb.low < mb.index) pending_.push_back({&b, mb.index, mb.low});
                drain(mb.index, h);
            } else {
                Mark& mb = marks_.at(&b);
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

    bool visitJoint(Joint& j, Body* from) {
        mark(j);
        if (contains(result_, &j)) return true;
        if (contains(grounds_, &j)) {
            insert(result_, j);
            return true;
        }
        bool r = false;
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
        if (r) insert(result_, j);
        return r;
    }

    KinNodes take() { return std::move(result_); }

private:
    struct Mark {
        std::uint64_t index;
        std::uint64_t low;
    };
    struct Pending {
        CoordSys* node;
        std::uint64_t index;
        std::uint64_t low;
    };

    Mark& mark(CoordSys& node) {
        ++counter_;
        return marks_[&node] = Mark{counter_, counter_};
    }

    // The top of the queue is the entry with the largest index.
    void drain(std::uint64_t threshold, bool take) {
        while (!pending_.empty()) {
            auto top = std::max_element(pending_.begin(), pending_.end(),
                                        [](const Pending& a, const Pending& b) { return a.index < b.index; });
            if (top->low < threshold) break;
            if (take) insert(result_, *top->node);
            pending_.erase(top);
        }
    }

    const KinNodes& grounds_;
    std::uint64_t counter_ = 0;
    std::map<const CoordSys*, Mark> marks_;
    std::vector<Pending> pending_;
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

KinNodes getKinSubGraphSubGrounding(CoordSys& start, const KinNodes& grounds) {
    Grounding g(grounds);
    if (auto* b = dynamic_cast<Body*>(&start))
        g.visitBody(*b, nullptr);
    else if (auto* j = dynamic_cast<Joint*>(&start))
        g.visitJoint(*j, nullptr);
    return g.take();
}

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
