// The track drawer.
#include <koTesuSimGL/Track.h>

#include <koGL/GL.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuSim/kinematics/Track.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ko::Tesu::Sim::GL {

namespace KGL = Ko::Tesu::Kest::GL;

namespace {

constexpr double degreesPerVertex = 5.0;
constexpr std::size_t bezierVertices = 16;
/// 100 turns at 5°: longer arcs get a wider step.
constexpr std::size_t maxArcVertices = 7201;
/// The weight of the highlight colour for a track highlighted in the pass's
/// mode.
constexpr float pathHLWeight = 0.5f;
constexpr double divisorTolerance = 1e-10;

/// Points of one track's path at most, beyond one per segment: more than a
/// view can tell apart, and as many as an arc of 100 turns asks for. A
/// path that asks for more shares them out among its segments by length.
constexpr std::size_t maxTrackVertices = 8192;

/// Polyline vertices of an arc of `degrees`. An angle that is no finite
/// number gives the segment's end alone.
std::size_t arcVertices(double degrees) {
    if (!std::isfinite(degrees)) return 1;
    const double steps = std::floor(std::fabs(degrees) / degreesPerVertex);
    return steps >= double(maxArcVertices - 1) ? maxArcVertices : std::size_t(steps) + 1;
}

/// The vertices segment `s` asks for: its end and the points on the way.
std::size_t wishedVertices(const Ko::Tesu::Sim::Track& track, std::size_t s) {
    switch (track.getSeg(s)) {
        case Ko::Tesu::Sim::Track::Arc: return arcVertices(track.getArcAngle(s).value);
        case Ko::Tesu::Sim::Track::Bezier2:
        case Ko::Tesu::Sim::Track::Bezier3: return bezierVertices;
        default: return 1;
    }
}

/// Cuts the wishes in `counts` down to one vertex per segment and `detail`
/// more, shared among the curved segments by their lengths, none above its
/// wish. A length that is no finite number counts as the longest.
void shareByLength(const Ko::Tesu::Sim::Track& track, std::vector<std::size_t>& counts, std::size_t detail) {
    const Ko::Tesu::Sim::Track::Lengths& lengths = track.getLengths();
    const auto length = [&](std::size_t s) { return s < lengths.size() ? lengths[s].second.back() : 0.0; };
    double longest = 0;
    for (std::size_t s = 0; s < counts.size(); ++s)
        if (counts[s] > 1 && std::isfinite(length(s))) longest = std::max(longest, length(s));
    // Weights in [0, 1], so that their sum stays finite.
    const auto weight = [&](std::size_t s) {
        const double l = length(s);
        return longest > 0 && std::isfinite(l) ? std::max(l, 0.0) / longest : 1.0;
    };
    double sum = 0;
    for (std::size_t s = 0; s < counts.size(); ++s)
        if (counts[s] > 1) sum += weight(s);
    // Rounded as a running sum, so that the shares add up to `detail`
    // where no wish caps them.
    double exact = 0;
    std::size_t given = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] <= 1) continue;
        exact += double(detail) * weight(s) / sum;
        const std::size_t upTo = std::min(detail, std::size_t(std::floor(exact + 0.5)));
        counts[s] = 1 + std::min(counts[s] - 1, upTo - given);
        given = upTo;
    }
}

} // namespace

Track::Track(Project& project, Ko::Tesu::Sim::Track& track) : Body(project, track), track_(&track) { Track::update(); }

Track::~Track() {
    if (Project* project = glProject_.get()) project->giveBackTrackDetail(detail_);
}

void Track::update() {
    if (!vertices_.empty()) return;
    const std::size_t n = track_->getNumSegs();
    if (n == 0) {
        endFrame_ = Matrix4x4T<double>();
        return;
    }
    segCounts_.resize(n);
    std::size_t wished = 0;
    for (std::size_t s = 0; s < n; ++s) wished += segCounts_[s] = wishedVertices(*track_, s);
    // Beyond one vertex per segment, within the track's bound and what the
    // project's tracks have left; the drawing of an ordinary track asks for
    // less than both.
    const std::size_t wishedDetail = wished - n;
    std::size_t detail = std::min(wishedDetail, maxTrackVertices > n ? maxTrackVertices - n : 0);
    Project* project = glProject_.get();
    detail_ = detail = project ? project->takeTrackDetail(detail) : 0;
    if (detail < wishedDetail) shareByLength(*track_, segCounts_, detail);
    vertices_.reserve(1 + n + detail);
    vertices_.emplace_back(0.0f, 0.0f, 0.0f);
    for (std::size_t s = 0; s < n; ++s) {
        const std::size_t k = segCounts_[s];
        for (std::size_t j = 1; j <= k; ++j) {
            const Vector3T<double> p = track_->getPos(s, double(j) / double(k));
            vertices_.emplace_back(float(p.x), float(p.y), float(p.z));
        }
    }
    endFrame_ = track_->getTransform(n - 1, 1.0);
    // Built after the first drawing: upload it at the next.
    flags_ |= FlagNoBuffer;
}

void Track::updateGeo() {
    if (!(flags_ & FlagNoBuffer)) return;
    if (!vertices_.empty())
        lines_.rebuild([this](std::vector<float>& v) {
            v.reserve(3 * vertices_.size());
            for (const Vector3T<float>& p : vertices_) v.insert(v.end(), {p.x, p.y, p.z});
        });
    flags_ &= ~FlagNoBuffer;
}

void Track::drawPath(KGL::Context& ctx, const Matrix4x4T<double>& mat, const Vector4T<float>& coneColor) {
    updateGeo();
    ctx.applyMats(mat);
    ctx.disableHUDRescale();
    ::glLineWidth(2.0f);
    ::glEnable(GL_LINE_SMOOTH);
    if (vertices_.empty()) return;
    lines_.draw(GL_LINE_STRIP);
    ctx.renderCone(mat * endFrame_, coneColor);
}

void Track::renderHUD(KGL::Context& ctx) {
    Body::renderHUD(ctx);
    Ko::Tesu::Sim::Body& body = getSimBody();
    if (!(ctx.getDrawMode() & 0x2) || isHighlighted() || !body.getStateVisible().getValue()) return;
    const Vector3T<float>& c = body.getStateColorHighlight().getValue();
    const Vector4T<float> color(c.x, c.y, c.z, 1.0f);
    ctx.applyHUDColors(color, 0.0f);
    drawPath(ctx, body.getStateMat().getValue(), color);
}

void Track::renderHUDHL(KGL::Context& ctx) {
    Body::renderHUDHL(ctx);
    renderHUDHLImpl(ctx, false);
}

void Track::renderHUDHLMask(KGL::Context& ctx) {
    Body::renderHUDHLMask(ctx);
    renderHUDHLImpl(ctx, true);
}

void Track::renderHUDHLImpl(KGL::Context& ctx, bool mask) {
    if (!(ctx.getDrawMode() & 0x2) || isHoveredInSel(ctx.getHLMode())) return;
    const bool own = getOwnBit(ctx.getHLMode());
    KGL::ScopedHighlight<KGL::Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    Ko::Tesu::Sim::Body& body = getSimBody();
    const Matrix4x4T<double>& mat = body.getStateMat().getValue();
    if (mask) {
        drawPath(ctx, own ? ctx.getModelMat() * mat : mat, Vector4T<float>(1, 1, 1, 1));
        return;
    }
    const Vector3T<float>& c = body.getStateColorHighlight().getValue();
    const Vector4T<float>& hl = ctx.getHLColor();
    const float t = own ? pathHLWeight : 0.0f;
    const Vector4T<float> color(c.x * (1 - t) + hl.x * t, c.y * (1 - t) + hl.y * t, c.z * (1 - t) + hl.z * t,
                                (1 - t) + hl.w * t);
    ctx.applyHUDColors(color, 0.0f);
    drawPath(ctx, mat, color);
}

BSphereT<double> Track::getBSphere(KGL::Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result = Body::getBSphere(ctx, drawMode, drawModeHL1, drawModeHL0);
    Ko::Tesu::Sim::Body& body = getSimBody();
    const bool counts = ((drawMode & 0x2) && body.getStateVisible().getValue()) ||
                        ((drawModeHL0 & 0x2) && (ctx.isHighlight() || isHighlighted(KGL::HLModeSel))) ||
                        ((drawModeHL1 & 0x2) && (ctx.isHighlight() || isHighlighted(KGL::HLModeHover)));
    if (!counts || vertices_.empty()) return result;
    updateGeo();
    BBoxT<float> box;
    for (const Vector3T<float>& p : vertices_) box.add(p);
    const BBoxT<double> b(box);
    result.add(
        BSphereT<double>(b.getCenter(), (b.max - b.min).getLength() / 2).getTransformed(body.getStateMat().getValue()));
    return result;
}

void Track::isect(Segment3T<double>& seg, FrustumT<double>& frustum, KGL::Isect::Context& ctx, Isect::Hit& hit) {
    Body::isect(seg, frustum, ctx, hit);
    const KGL::HLMode mode = ctx.getHLMode();
    const bool own = getOwnBit(mode);
    KGL::ScopedHighlight<KGL::Isect::Context> scope(ctx, own);
    Ko::Tesu::Sim::Body& body = getSimBody();
    const bool tested =
        mode == KGL::HLModeNone ? body.getStateVisible().getValue() && body.getStateClickable().getValue() : own;
    if (tested && (ctx.getDrawMode() & 0x2) && !vertices_.empty()) isect(seg, frustum, hit);
}

std::pair<std::size_t, double> Track::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Hit& hit) {
    std::pair<std::size_t, double> result(std::numeric_limits<std::size_t>::max(), 0.0);
    if (vertices_.empty() || segCounts_.empty()) return result;
    const Matrix4x4T<double>& f = getSimBody().getStateMat().getValue();
    const auto world = [&](std::size_t i) {
        const Vector3T<float>& v = vertices_[i];
        return f.transformPos(Vector3T<double>(v.x, v.y, v.z), divisorTolerance);
    };
    Vector3T<double> p = world(0);
    std::size_t i = 1;
    for (std::size_t s = 0; s < segCounts_.size(); ++s) {
        const std::size_t k = segCounts_[s];
        for (std::size_t j = 0; j < k; ++j) {
            const Vector3T<double> q = world(i + j);
            double u = 0;
            if (isectEdge(seg, frustum, p, q, hit, u)) result = {s, (double(j) + u) / double(k)};
            p = q;
        }
        i += k;
    }
    return result;
}

bool Track::isectEdge(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<double>& a,
                      const Vector3T<double>& b, Isect::Hit& hit, double& u) {
    Segment3T<double> edge(a, b);
    if (frustum.clip(edge) == FrustumT<double>::Outside) return false;
    const Vector3T<double> m = (edge.p0 + edge.p1) * 0.5;
    const Vector3T<double> d = b - a;
    const double len2 = d.dot(d);
    u = std::fabs(len2) <= 1e-20 ? 0.0 : (m - a).dot(d) / len2;
    u = u < 0 ? 0.0 : u > 1 ? 1.0 : u;
    recordPointHit(seg, frustum, hit, m, KGL::HLModeNone);
    return true;
}

void Track::release() {
    Body::release();
    lines_.release();
    // Drawn again, the track uploads its polyline anew.
    flags_ |= FlagNoBuffer;
}

} // namespace Ko::Tesu::Sim::GL
