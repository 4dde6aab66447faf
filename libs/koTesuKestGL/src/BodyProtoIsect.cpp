// The body prototype drawer: picking and bounding spheres.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/GState.h>
#include <koUtil/Error.h>

#include <cmath>

namespace Ko::Tesu::Kest::GL {

namespace {

/// Position of vertex `i` of a vertex buffer with `s` floats per vertex.
Vector3T<float> getPos(const std::vector<float>& v, std::size_t s, unsigned i) {
    // The callers keep `i` below v.size() / s, which keeps all three reads inside the buffer. With
    // s = 8 and i = 2 they are elements 16, 17 and 18.
    return {v[s * i], v[s * i + 1], v[s * i + 2]};
}

/// Walks a kind's index buffers layout by layout and, within a layout, in
/// the map's order, pairing entry j with primitive j of the kind's list
/// (entries without a primitive are passed over). Entries whose
/// graphics state is highlighted in mode 0 (or lie inside a highlighted
/// drawer) take part only in picks of mode 0, the others only in other
/// picks; during `test` the context's flag says whether the entry is
/// highlighted. `test` gets the vertices, their float count per vertex and
/// the indices, and returns whether it hit; `stop` ends the walk.
template <class Test, class Stop>
bool walkEntries(const Kest::BodyProto::IndexBuffers& map, const BodyProto::GPrimLists& lists, Isect::Context& ctx,
                 const Kest::BodyProto& model, Test&& test, Stop&& stop) {
    bool any = false;
    for (const auto& [type, entries] : map) {
        // The type indexes `lists` directly, so a key past the known vertex types has to be
        // dropped before that access.
        if (type >= Vertex::NumTypes) continue;
        const BodyProto::GPrims& list = lists[type];
        const BufferT<float>& vtcs = model.getVtxBuffer(type);
        if (!vtcs) continue;
        std::size_t j = 0;
        for (const auto& entry : entries) {
            if (j >= list.size()) break;
            // `j` moves on before any of the skips below, so an entry that is left out still uses
            // up its primitive and the later pairs stay aligned.
            const RefT<GState> gs = list[j++].getGLGState();
            const bool hl = ctx.isHighlight() || (gs && gs->isHighlighted(HLModeSel));
            if (hl != (ctx.getHLMode() == HLModeSel)) continue;
            ScopedHighlight<Isect::Context> scope(ctx, hl);
            if (entry.second && test(vtcs.get(), Vertex::getSize(type), entry.second.get())) any = true;
            if (stop()) return any;
        }
    }
    return any;
}

} // namespace

// Picks the bodies one after another through the placement overload below. Segment and frustum are
// references that each hit passes on to Ko::clip, so a later body is tested against what the
// earlier hit left of them.
bool BodyProto::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    // Must stand before the loop, because the body filter below reads the flag from the context.
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    if (!(ctx.getDrawMode() & 0x001)) return false;
    bool any = false;
    for (std::size_t i = 0; i < glBodies_.size(); ++i) {
        const RefT<Body> body = getBody(i);
        if (!body) continue;
        const RefT<Kest::Body> model = body->get();
        if (!model) continue;
        // With HLModeNone a body takes part when it is visible. In the other modes visibility is
        // not asked and the context's highlight flag decides alone.
        if (ctx.getHLMode() == HLModeNone ? !body->isVisible() : !ctx.isHighlight()) continue;
        if (!ctx.check(*body) || !model->getBSphere().valid) continue;
        if (isect(seg, frustum, body->getMat(), ctx, hit)) {
            // The overload has just stored the prototype as the hit object; this replaces it with
            // the placed body, so the caller learns which instance was picked.
            hit.dataClass = body;
            any = true;
        }
    }
    return any;
}

// Picks in the prototype's own coordinates: the ray and the frustum are carried through the
// inverse placement once, so no vertex has to be transformed. Position and normal are carried back
// at the end.
bool BodyProto::isect(Segment3T<double>& seg, FrustumT<double>& frustum, const Matrix4x4T<double>& mat,
                      Isect::Context& ctx, Isect::Hit& hit) {
    if (!ctx.check(*this)) return false;
    // A placement with NaN or infinite elements places nothing.
    for (const double x : mat.m)
        if (!std::isfinite(x)) return false;
    updateGeo();
    const Matrix4x4T<double> inv = mat.invertTR();
    Isect::Seg local;
    local.start = inv.transformAffPos(seg.p0);
    Vector3T<double> e = inv.transformAffPos(seg.p1) - local.start;
    local.length = e.getLength();
    // A ray shorter than 1e-10 keeps its raw difference, to avoid dividing by about zero;
    // isectTris turns such rays away. With an identity placement, p0 = (0,0,0) and p1 = (0,0,-5)
    // give length 5 and direction (0,0,-1).
    local.dir = local.length >= 1e-10 ? e / local.length : e;
    // Transforms a copy, since the caller's frustum has to stay in outer coordinates for the clip
    // at the end.
    FrustumT<double> localFrustum(frustum);
    localFrustum.transform(inv);

    // Triangles come first and lines second, both writing to the same `hit`, so a line found in
    // the frustum replaces a triangle's position and normal.
    bool found = isectTris(local, ctx, hit);
    try {
        if (isectLines(localFrustum, ctx, hit)) found = true;
    } catch (const Ko::Error&) {
        // A placement that degenerates the frustum (NaN, singular) has no
        // lines in it.
    }
    if (!found) return false;
    hit.pos = mat.transformAffPos(hit.pos);
    hit.normal = mat.transformAffDir(hit.normal);
    hit.dataClass = RefT<DataClass>(this);
    hit.hlMode = ctx.getHLMode();
    // Needs the position in the caller's coordinates, so it has to follow the transformation of
    // hit.pos.
    Ko::clip(seg, frustum, hit.pos);
    return true;
}

// Finds the nearest front face by shortening the ray at each hit. From length 10, a hit at 4 cuts
// it to 4; a triangle at 7 is then out of reach, while one at 2 still replaces the hit.
bool BodyProto::isectTris(Isect::Seg& seg, Isect::Context& ctx, Isect::Hit& hit) {
    if (seg.length < 1e-6) return false;
    const RefT<Kest::BodyProto> model = get();
    if (!model) return false;
    const auto test = [&](const std::vector<float>& v, std::size_t s, const std::vector<unsigned>& idcs) {
        const std::size_t numVertices = v.size() / s;
        bool any = false;
        // Written as k + 2 < size, since size() - 2 would wrap around for an empty buffer. An
        // incomplete triple at the end is ignored: 7 indices give two triangles.
        for (std::size_t k = 0; k + 2 < idcs.size(); k += 3) {
            const unsigned i0 = idcs[k], i1 = idcs[k + 1], i2 = idcs[k + 2];
            if (i0 >= numVertices || i1 >= numVertices || i2 >= numVertices) continue;
            if (isectTri(seg, getPos(v, s, i0), getPos(v, s, i1), getPos(v, s, i2), hit)) any = true;
        }
        if (any) {
            hit.dataClass = RefT<DataClass>(this);
            hit.hlMode = ctx.getHLMode();
        }
        return any;
    };
    // Once the ray has shrunk below 1e-6 no noticeably nearer hit can follow, so the walk ends
    // early.
    return walkEntries(model->getTriIndexBuffers(), glTris_, ctx, *model, test, [&] { return seg.length < 1e-6; });
}

bool BodyProto::isectTri(Isect::Seg& seg, const Vector3T<float>& a, const Vector3T<float>& b, const Vector3T<float>& c,
                         Isect::Hit& hit) {
    const Vector3T<double> A(a), B(b), C(c);
    Vector3T<double> n = (B - A) % (C - A);
    const double len = n.getLength();
    // Rejects triangles without area before the division. The negated comparison also catches a
    // NaN length, which a plain `len < 1e-10` would let through.
    if (!(len >= 1e-10)) return false;
    n = n / len;
    // Only faces whose counter-clockwise side faces the ray; NaN never hits.
    const double k = n * seg.dir;
    if (!(k < -1e-6)) return false;
    // Distance along the unit direction to the triangle's plane. A ray from (0,0,5) along (0,0,-1)
    // onto a triangle in z = 0 with normal (0,0,1) has k = -1 and t = -5 / -1 = 5.
    const double t = ((A - seg.start) * n) / k;
    if (!(t >= 0 && t <= seg.length)) return false;
    const Vector3T<double> p = seg.start + seg.dir * t;
    // The point must lie on the inner side of all three edges; zero counts, so edges and corners
    // hit. For (0,0,0), (1,0,0), (0,1,0) the point (1,1,0) fails at the second edge with -1.
    if (!(((B - A) % (p - A)) * n >= 0 && ((C - B) % (p - B)) * n >= 0 && ((A - C) % (p - C)) * n >= 0)) return false;
    hit.pos = p;
    hit.normal = n;
    hit.hlMode = HLModeNone;
    seg.length = t;
    return true;
}

// Works with the frustum instead of the ray, as a line has no area a ray could meet. Each entry
// that hits overwrites `hit`, so the values of the last one remain.
bool BodyProto::isectLines(FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    const RefT<Kest::BodyProto> model = get();
    if (!model) return false;
    const auto test = [&](const std::vector<float>& v, std::size_t s, const std::vector<unsigned>& idcs) {
        const std::size_t numVertices = v.size() / s;
        bool any = false;
        Segment3T<double> last;
        for (std::size_t k = 0; k + 1 < idcs.size(); k += 2) {
            const unsigned i0 = idcs[k], i1 = idcs[k + 1];
            if (i0 >= numVertices || i1 >= numVertices) continue;
            Segment3T<double> clipped;
            if (isectLine(clipped, frustum, getPos(v, s, i0), getPos(v, s, i1))) {
                last = clipped;
                any = true;
            }
        }
        if (any) {
            // The middle of the part inside the frustum, so the point can be seen even when both
            // ends of the line lie outside. A line has no facing, hence the zero normal.
            hit.pos = (last.p0 + last.p1) * 0.5;
            hit.normal = Vector3T<double>();
            hit.dataClass = RefT<DataClass>(this);
            hit.hlMode = ctx.getHLMode();
        }
        return any;
    };
    return walkEntries(model->getLineIndexBuffers(), glLines_, ctx, *model, test, [] { return false; });
}

// `seg` is output only: it is set to the whole line and then trimmed by the clip. A line that is
// partly inside counts as a hit.
bool BodyProto::isectLine(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<float>& p0,
                          const Vector3T<float>& p1) {
    seg = Segment3T<double>(Vector3T<double>(p0), Vector3T<double>(p1));
    return frustum.clip(seg) != FrustumT<double>::Outside;
}

BSphereT<double> BodyProto::getBSphere(Context& ctx, unsigned visMask, unsigned hl1Mask, unsigned hl0Mask) {
    BSphereT<double> result;
    const bool ctxHL = ctx.isHighlight();
    // If the prototype or its surroundings are highlighted in a requested mode, each body counts
    // with its full sphere, whether visible or not, and the finer checks below are not needed.
    if (((hl0Mask & 1) && (ctxHL || (flags_ & FlagHL0))) || ((hl1Mask & 1) && (ctxHL || (flags_ & FlagHL1)))) {
        updateGeo();
        for (std::size_t i = 0; i < glBodies_.size(); ++i)
            if (RefT<Body> holder; Body* body = peekBody(i, holder)) result.add(body->getBSphere());
        return result;
    }
    if ((hl0Mask | hl1Mask) & 1) {
        BBoxT<float> box = getBBox(glPoints_, hl1Mask, hl0Mask);
        box.add(getBBox(glLines_, hl1Mask, hl0Mask));
        box.add(getBBox(glTris_, hl1Mask, hl0Mask));
        if (box.valid) {
            const BBoxT<double> b(box);
            // Half the box diagonal reaches every corner, so the sphere holds the box however a
            // body turns it. A box of 2 by 4 by 4 has diagonal 6 and radius 3.
            const BSphereT<double> sphere(b.getCenter(), (b.max - b.min).getLength() / 2);
            for (std::size_t i = 0; i < glBodies_.size(); ++i)
                if (RefT<Body> holder; Body* body = peekBody(i, holder))
                    result.add(sphere.getTransformed(body->getMat()));
        }
    }
    // Adds whole bodies on top of the highlighted primitives above. One matching reason is enough,
    // so a hidden body still counts when it is highlighted in a requested mode.
    for (std::size_t i = 0; i < glBodies_.size(); ++i) {
        RefT<Body> holder;
        Body* body = peekBody(i, holder);
        if (!body) continue;
        if (((visMask & 1) && body->isVisible()) || ((hl0Mask & 1) && body->isHighlighted(HLModeSel)) ||
            ((hl1Mask & 1) && body->isHighlighted(HLModeHover)))
            result.add(body->getBSphere());
    }
    return result;
}

} // namespace Ko::Tesu::Kest::GL
