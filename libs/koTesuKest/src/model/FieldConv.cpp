/*
 * Turns real-valued list fields into fixed-size vectors and matrices, and flips the visibility of
 * the bodies reached from a set of objects. The conversions share one helper that lays the list
 * over a default value, so lists of other lengths are accepted too. The visibility switch first
 * gathers the distinct bodies, then writes each flag once.
 */
#include <koTesuKest/model/FieldConv.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <algorithm>
#include <set>

namespace Ko::Tesu::Kest {

const double matIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

namespace {

// Overwrites the first min(size, k) components of the default `v`: a short list leaves the rest of
// the default standing and surplus entries are ignored. The list {5, 6} over the default {0, 0, 0,
// 1} gives {5, 6, 0, 1}.
template <class V, class T>
V fill(const Ko::Kest::MFieldReals& field, V v, unsigned k) {
    const auto& values = field.get();
    const std::size_t n = std::min<std::size_t>(values.size(), k);
    for (std::size_t i = 0; i < n; ++i) v[unsigned(i)] = static_cast<T>(values[i]);
    return v;
}

} // namespace

Vector3T<double> getVec3(const Ko::Kest::MFieldReals& f) { return fill<Vector3T<double>, double>(f, {0, 0, 0}, 3); }
Vector3T<float> getVec3F(const Ko::Kest::MFieldReals& f) { return fill<Vector3T<float>, float>(f, {0, 0, 0}, 3); }
Vector4T<double> getVec4(const Ko::Kest::MFieldReals& f) { return fill<Vector4T<double>, double>(f, {0, 0, 0, 1}, 4); }
Vector4T<float> getVec4F(const Ko::Kest::MFieldReals& f) { return fill<Vector4T<float>, float>(f, {0, 0, 0, 1}, 4); }
Matrix4x4T<double> getMat(const Ko::Kest::MFieldReals& f) {
    return fill<Matrix4x4T<double>, double>(f, Matrix4x4T<double>::identity(), 16);
}
Matrix4x4T<float> getMatF(const Ko::Kest::MFieldReals& f) {
    return fill<Matrix4x4T<float>, float>(f, Matrix4x4T<float>::identity(), 16);
}

namespace {

// Walks down from `c`; null and classes not listed here add nothing. `seen` stops at an object
// visited before, which ends a cycle among children and saves walking a shared child twice.
void collect(Ko::Class* c, std::set<Body*>& bodies, std::set<Object*>& seen) {
    auto* d = dynamic_cast<DataClass*>(c);
    if (!d) return;
    switch (d->getClassId()) {
        case ClassId::Body:
        case ClassId::Track:
            if (auto* b = dynamic_cast<Body*>(d)) bodies.insert(b);
            break;
        case ClassId::Object:
            if (auto* o = dynamic_cast<Object*>(d); o && seen.insert(o).second) {
                for (const auto& v : o->bodies.get()) collect(v.getClass(), bodies, seen);
                for (const auto& v : o->children.get()) collect(v.getClass(), bodies, seen);
            }
            break;
        case ClassId::Project:
            if (auto* p = dynamic_cast<Project*>(d))
                for (const auto& v : p->bodies.get()) collect(v.getClass(), bodies, seen);
            break;
        default: break;
    }
}

} // namespace

void toggleVisibility(const std::vector<PtrT<DataClass>>& objects) {
    // A set, because a body reached by two ways, say directly and through its object, would
    // otherwise be flipped twice and end as it began.
    std::set<Body*> bodies;
    std::set<Object*> seen;
    for (const PtrT<DataClass>& p : objects) collect(p.getClass(), bodies, seen);
    // Hold the bodies: a handler of one write must not free the next.
    std::vector<RefT<Body>> held(bodies.begin(), bodies.end());
    for (const RefT<Body>& b : held) b->visible.set(!b->visible.get());
}

} // namespace Ko::Tesu::Kest
