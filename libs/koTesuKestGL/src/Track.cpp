// The track drawer.
#include <koTesuKestGL/Track.h>

#include <koGL/GL.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackSegment.h>
#include <koTesuKest/kinematics/TrackTess.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>

#include <iterator>

namespace Ko::Tesu::Kest::GL {

// Draws a track as a line strip with a cone at its end, on top of what a body draws, and picks and
// measures it by the same points. The points are kept in the track's own coordinates and made on
// demand: a change to a segment only marks them stale, and the next drawing, pick or measurement
// rebuilds them through updateGeo. One connection per model segment, at the same index, reports
// those changes. The track's matrix is applied at the time of use, so moving the track needs no
// new points.
Track::Track(ClassMap& map, Kest::Track& model) : Body(map, model) {
    const auto onColor = [this] {
        if (const RefT<Kest::Track> track = get()) color_ = Kest::getVec4F(track->colorHighlight);
        emitUpdate();
    };
    onColor();
    onSegmentsReplace(0, 0, model.segments.getNum());
    colorConn_ = model.colorHighlight.sigReplace.connect([onColor](const auto&) { onColor(); });
    segmentsConn_ = model.segments.sigReplace.connect(
        [this](const auto& data) { onSegmentsReplace(data.index, data.numOld, data.numNew); });
}

Track::~Track() = default;

PtrT<Kest::Track> Track::get() const { return PtrT<Kest::Track>(DataClass::get()); }

void Track::invalidateGeo() {
    // Once stale, further changes emit nothing until updateGeo has run, so a series of segment
    // edits asks for one redraw.
    if (stale_) return;
    stale_ = true;
    emitUpdate();
}

// Runs after the model's list has changed and gives segmentConns_ the same replacement, so that
// entry i again belongs to segment i.
void Track::onSegmentsReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew) {
    const RefT<Kest::Track> track = get();
    if (!track) return;
    auto& conns = segmentConns_;
    // pos is tested first so that the subtraction can't wrap. With 5 connections, replacing 2 at
    // index 1 by 3 must leave the model with 5 − 2 + 3 = 6 segments.
    if (pos > conns.size() || numOld > conns.size() - pos ||
        conns.size() - numOld + numNew != track->segments.getNum()) {
        // Out of step with the model: every segment anew.
        pos = 0;
        numOld = conns.size();
        numNew = track->segments.getNum();
    }
    for (std::uint64_t i = pos; i < pos + numOld; ++i) conns[i].disconnect();
    const auto at = conns.begin() + static_cast<std::ptrdiff_t>(pos);
    // Only the difference in length is erased or inserted, which moves the later connections to
    // their new indices without reconnecting them. Replacing 2 at index 1 by 1 erases just entry
    // 2.
    if (numNew < numOld) {
        conns.erase(at + static_cast<std::ptrdiff_t>(numNew), at + static_cast<std::ptrdiff_t>(numOld));
    } else if (numNew > numOld) {
        std::vector<Ko::Kest::ScopedConnection> fresh(numNew - numOld);
        conns.insert(at + static_cast<std::ptrdiff_t>(numOld), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    }
    for (std::uint64_t i = pos; i < pos + numNew; ++i) {
        // A null segment keeps an unconnected entry, so the indices after it still match.
        if (const RefT<Kest::TrackSegment> segment = track->segments.get(i))
            conns[i] = segment->sigChange.connect([this](const auto&) { invalidateGeo(); });
    }
    invalidateGeo();
}

// Does nothing while the points are current. If the model is gone, the old points stay and remain
// stale.
void Track::updateGeo() {
    if (!stale_) return;
    const RefT<Kest::Track> track = get();
    if (!track) return;
    std::vector<Vector3T<float>> points;
    Kest::tesselateTrack(*track, [&](std::uint64_t i, double t) {
        // Only the position of each transform is kept, narrowed to float for drawing.
        points.push_back(Vector3T<float>(track->getTransform(i, t).getTranslation()));
    });
    path_.set(points, {});
    regRelease();
    const double length = track->getLength();
    // The cone's placement is taken at the full length; a track without length gets the default
    // matrix.
    endMat_ = length > 0 ? track->getTransform(length) : Matrix4x4T<double>();
    // Cleared last: if the model throws on the way, the geometry stays stale and the next use
    // tries again.
    stale_ = false;
}

// The reference points into path_, so a later rebuild changes what it refers to.
const std::vector<Vector3T<float>>& Track::getPath() {
    updateGeo();
    return path_.getVertices();
}

// A null colour means the mask pass: the context's colours are left alone and the cone is drawn
// white.
void Track::drawPath(Context& ctx, const Matrix4x4T<double>& mat, const Vector4T<float>* color) {
    updateGeo();
    // Released and drawn again, the path makes GL objects anew.
    regRelease();
    if (color) ctx.applyHUDColors(*color, 0.0f);
    ctx.disableHUDRescale();
    ctx.applyMats(mat);
    ::glLineWidth(2.0f);
    ::glEnable(GL_LINE_SMOOTH);
    path_.draw(GL_LINE_STRIP);
    // endMat_ is relative to the track, so mat goes in front. Without points there is no end to
    // put a cone on.
    if (!path_.getVertices().empty()) ctx.renderCone(mat * endMat_, color ? *color : Vector4T<float>(1, 1, 1, 1));
}

void Track::renderHUD(Context& ctx) {
    Body::renderHUD(ctx);
    // A highlighted track is left to the highlight pass for its path; the body's part has been
    // drawn by then.
    if (!(ctx.getDrawMode() & 0x02) || isHighlighted() || !isVisible()) return;
    drawPath(ctx, getMat(), &color_);
}

void Track::renderHUDHL(Context& ctx) {
    Body::renderHUDHL(ctx);
    if (!(ctx.getDrawMode() & 0x02)) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    // The track's own highlight mixes half and half: 0.2 towards 1.0 gives 0.6. A highlight
    // inherited from a parent keeps the track's colour unchanged.
    const Vector4T<float> color = color_ + (ctx.getHLColor() - color_) * (own ? 0.5f : 0.0f);
    drawPath(ctx, getMat(), &color);
}

void Track::renderHUDHLMask(Context& ctx) {
    Body::renderHUDHLMask(ctx);
    if (!(ctx.getDrawMode() & 0x02)) return;
    const bool own = isHighlighted(ctx.getHLMode());
    ScopedHighlight<Context> scope(ctx, own);
    if (!ctx.isHighlight()) return;
    drawPath(ctx, own ? ctx.getModelMat() * getMat() : getMat(), nullptr);
}

// Clips a copy of the edge to the frustum and takes the middle of what remains: if x from 4 to 6
// is left of an edge from 0 to 10, the hit is at 5. Segment and frustum are then pulled in to that
// depth.
bool Track::isectEdge(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<double>& a,
                      const Vector3T<double>& b, Isect::Hit& hit) {
    Segment3T<double> edge(a, b);
    if (frustum.clip(edge) == FrustumT<double>::Outside) return false;
    const Vector3T<double> p = (edge.p0 + edge.p1) * 0.5;
    hit.pos = p;
    hit.normal = Vector3T<double>();
    hit.dataClass = RefT<DataClass>(this);
    // Only a placeholder; isect writes the pick's mode over it.
    hit.hlMode = HLModeNone;
    Ko::clip(seg, frustum, p);
    return true;
}

bool Track::isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    // The body goes first and may pull the frustum in, so the path replaces its hit only where it
    // is nearer.
    bool result = Body::isect(seg, frustum, ctx, hit);
    ScopedHighlight<Isect::Context> scope(ctx, isHighlighted(ctx.getHLMode()));
    const RefT<Kest::Track> track = get();
    if (!track) return result;
    // An ordinary pick needs a visible, clickable track; a pick in a highlight mode asks for the
    // highlight instead.
    const bool takesPart = ctx.getHLMode() == HLModeNone ? isVisible() && track->clickable.get() : ctx.isHighlight();
    if (!takesPart || !(ctx.getDrawMode() & 0x02) || !ctx.check(*this)) return result;
    updateGeo();
    const std::vector<Vector3T<float>>& points = path_.getVertices();
    if (points.empty()) return result;
    const Matrix4x4T<double>& mat = getMat();
    Vector3T<double> prev = mat.transformPos(Vector3T<double>(points[0]), 1e-10);
    // The loop doesn't stop at the first hit, since a later edge may be nearer. A single point
    // makes no edge and can't be hit.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vector3T<double> cur = mat.transformPos(Vector3T<double>(points[i]), 1e-10);
        if (isectEdge(seg, frustum, prev, cur, hit)) {
            hit.hlMode = ctx.getHLMode();
            result = true;
        }
        prev = cur;
    }
    return result;
}

BSphereT<double> Track::getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) {
    BSphereT<double> result = Body::getBSphere(ctx, drawMode, drawModeHL1, drawModeHL0);
    const bool hl = ctx.isHighlight();
    // A highlight mode counts with a highlight from the context or with the track's own flag for
    // that mode; visibility matters for the plain mode alone.
    if (!(((drawMode & 0x02) && isVisible()) || ((drawModeHL0 & 0x02) && (hl || isHighlighted(HLModeSel))) ||
          ((drawModeHL1 & 0x02) && (hl || isHighlighted(HLModeHover)))))
        return result;
    updateGeo();
    BBoxT<float> box;
    for (const Vector3T<float>& p : path_.getVertices()) box.add(p);
    if (!box.valid) return result;
    const BBoxT<double> b(box);
    // The sphere has half the box's diagonal as its radius: a box of 3 by 4 by 0 gives 2.5. It is
    // made in track coordinates and then transformed; the cone is not included.
    result.add(BSphereT<double>(b.getCenter(), (b.max - b.min).getLength() / 2).getTransformed(getMat()));
    return result;
}

void Track::release() {
    if (Ko::GL::isInited()) path_.release();
}

} // namespace Ko::Tesu::Kest::GL
