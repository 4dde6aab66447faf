// Tracks: the geometry of their segments, the length tables that turn
// track values into segment positions, and their copies.
#include <koTesuKest/kinematics/BezierTable.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackClosest.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koUtil/Numeric.h>

#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Ko::Tesu::Sim {

// Turns a distance along a path of lines, arcs and Bezier curves into a position, tangent, frame
// or osculating circle, and a point back into a distance. The length tables in lengths_ must match
// the vertices and helices, so initGeometry runs after these are set or replaced; copies take the
// finished tables over. Methods that take a distance x go through getSegPos to a segment and a
// parameter t from 0 to 1, then to the overload that does the geometry. findValue runs the other
// way and ends in getLength. Positions and directions come out in the track's own coordinates.
const char* const Track::StateLength = "length";

namespace {

using Vec3 = Vector3T<double>;

// Vectors shorter than this count as having no direction; the closest-point searches for arcs and
// Bezier curves get the same value.
constexpr double TrackEps = 1e-10;

Vec3 lerp(const Vec3& a, const Vec3& b, double t) { return a * (1 - t) + b * t; }

/// Normalised when at least 1e-10 long, else as it is.
Vec3 unitIfLong(Vec3 v) {
    v.tryNormalize(TrackEps);
    return v;
}

/// `v` turned about `axis` by `degrees`; unturned about an axis too short to
/// give a direction, which a helix built by its constructor never has.
Vec3 turn(const Vec3& axis, double degrees, const Vec3& v) {
    // The negated test also catches a length that is no number, which a plain "less than" would
    // let through.
    if (!(axis.getLength() >= TrackEps)) return v;
    return Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(degrees)).transformAffDir(v);
}

/// A segment parameter clamped to [0, 1]; one that is no number is 0.
double clampParam(double t) { return t > 0 ? (t < 1 ? t : 1.0) : 0.0; }

} // namespace

Track::Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const std::vector<SegType>& segments, const std::vector<Vtx>& vertices, const std::vector<Helix>& helices,
             Role role, const Matrix4x4T<double>& mat, const Vector3T<double>& cog, bool fix, bool highlight,
             const Vector3T<float>& colorHighlight, float mixHighlight, float alpha, double epsLen,
             const RefT<Ko::Tesu::Kest::BodyProto>& proto, int vcdMatIndex, bool visible, bool clickable, bool snap,
             bool snapAll)
    : Body(project, srcRef, id, name, role, mat, cog, fix, highlight, colorHighlight, mixHighlight, alpha, proto,
           vcdMatIndex, visible, clickable, snap, snapAll),
      stateLength_(*this, StateLength, true, 0.0),
      epsLen_(epsLen),
      segments_(segments),
      segVtcs_(vertices),
      helices_(helices) {
    // Has to come before makeTrackGroup, which reads this track's segment count, vertices and
    // length to lay out the group.
    initGeometry();
    // The group's registration gives the track its entry in the project's
    // map only once the group stands: a track whose group fails leaves no
    // reference to itself there.
    makeTrackGroup(getStep(), project, TrackChain{{PtrT<Track>(this), false}}, TrackGroup::GapJoints(), false, false,
                   false);
}

// Builds the path but makes no group. TrackGroup uses this constructor for its base, so making a
// group here would construct another TrackGroup and never end.
Track::Track(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
             const std::vector<Vtx>& vertices, const std::vector<Helix>& helices, double epsLen,
             const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap, bool snapAll)
    : Body(project, srcRef, proto, snap, snapAll),
      stateLength_(*this, StateLength, false, 0.0),
      epsLen_(epsLen),
      segments_(segments),
      segVtcs_(vertices),
      helices_(helices) {
    initGeometry();
}

// The length tables are copied with the geometry they were built from, so initGeometry does not
// run here, and no group is made for the copy.
Track::Track(Track& source)
    : Body(source),
      stateLength_(*this, StateLength, true, source.stateLength_.getValue()),
      epsLen_(source.epsLen_),
      segments_(source.segments_),
      segVtcs_(source.segVtcs_),
      helices_(source.helices_),
      lengths_(source.lengths_) {}

Track::Track(const Track& source, ProjectImg& image, unsigned index)
    : Body(source, image, index),
      stateLength_(*this, StateLength, true, source.stateLength_.getValue()),
      epsLen_(source.epsLen_),
      segments_(source.segments_),
      segVtcs_(source.segVtcs_),
      helices_(source.helices_),
      lengths_(source.lengths_) {}

Track::~Track() = default;

void Track::initGeometry() {
    updateLenSegs();
    // The length is part of the geometry, not a change: the state keeps
    // its stamp.
    const Step step = stateLength_.getStep();
    stateLength_.set(step, getLength());
}

// Replaces vertices and helices but keeps the segment kinds, so the new lists must follow the same
// segment order. TrackGroup::updateAuxTrack moves the path behind a gap with it and must call
// updateTrackLens afterwards, since the group's elements hold lengths of their own.
void Track::updateGeometry(const std::vector<Vtx>& vertices, const std::vector<Helix>& helices) {
    std::vector<Helix> rebuilt;
    rebuilt.reserve(helices.size());
    // Going through the constructor gives each helix a radius that fits its new start and center,
    // instead of carrying the old one over.
    for (const Helix& h : helices) rebuilt.emplace_back(h.start, h.center, h.axis, h.angle, h.height);
    segVtcs_ = vertices;
    helices_.swap(rebuilt);
    initGeometry();
}

void Track::updateLenSegs() {
    // A vertex list that is too short ends the path early rather than
    // reading beyond it.
    const std::size_t numSegs = segVtcs_.empty() ? 0 : std::min(segments_.size(), segVtcs_.size() - 1);
    // From here on segment i has both vertices i and i + 1, which the geometry methods rely on
    // when they index without a check. Three segments with three vertices give min(3, 2) = 2. The
    // cut is lasting: a longer vertex list given later does not bring dropped segments back.
    segments_.resize(numSegs);
    lengths_.clear();
    lengths_.reserve(numSegs);
    const double eps = Ko::Tesu::Kest::usableEpsLen(epsLen_);
    double total = 0;
    for (std::size_t i = 0; i < numSegs; ++i) {
        const Vtx& v0 = segVtcs_[i];
        const Vtx& v1 = segVtcs_[i + 1];
        // Lengths from the segment's start at evenly spaced values of t. On a line or helix the
        // length grows evenly with t, so the two ends are enough.
        std::vector<double> table;
        switch (segments_[i]) {
            case Bezier2:
                Ko::Tesu::Kest::buildBezierTable(std::array<Vec3, 3>{v0.pos, v0.ctrlOut, v1.pos}, eps, table);
                break;
            case Bezier3:
                Ko::Tesu::Kest::buildBezierTable(std::array<Vec3, 4>{v0.pos, v0.ctrlOut, v1.ctrlIn, v1.pos}, eps,
                                                 table);
                break;
            case Arc:
                if (const Helix* h = getArcHelix(i)) {
                    // Unrolled, a helix is the long side of a right triangle: a turned arc of
                    // length 3 and a height of 4 give 5.
                    table = {0.0, Ko::pythagoras(h->angle.value * Ko::DegToRad * h->radius, h->height)};
                    break;
                }
                [[fallthrough]];
            default: table = {0.0, (v1.pos - v0.pos).getLength()}; break;
        }
        // Each case must leave at least one entry in the table, the last being the segment's full
        // length. The sum is taken before the table is moved away.
        total += table.back();
        lengths_.emplace_back(total, std::move(table));
    }
}

// An arc's helix index is stored at the segment's end vertex, not its start. Null means the
// segment is no arc or the index names no helix; callers then treat it as a straight line or give
// up.
const Track::Helix* Track::getArcHelix(std::size_t seg) const noexcept {
    if (seg >= segments_.size() || segments_[seg] != Arc) return nullptr;
    const std::size_t index = segVtcs_[seg + 1].helix;
    return index < helices_.size() ? &helices_[index] : nullptr;
}

DegreeT<double> Track::getArcAngle(std::size_t seg) const noexcept {
    // The second test is for the all-ones index, where seg + 1 wraps to 0 and would pass the first
    // one.
    if (seg + 1 >= segVtcs_.size() || seg + 1 == 0) return DegreeT<double>(0.0);
    const std::size_t index = segVtcs_[seg + 1].helix;
    return index < helices_.size() ? helices_[index].angle : DegreeT<double>(0.0);
}

// Inverts the table by linear interpolation. For {0, 2, 6} and x = 3 the search gives j = 2 and f
// = (3 - 2) / (6 - 2) = 0.25, so the result is (1 * 0.75 + 2 * 0.25) / 2 = 0.625.
double Track::getParam(const std::vector<double>& table, double x) noexcept {
    if (table.size() < 2 || !(x > table[0])) return 0;
    const std::size_t m = table.size() - 1;
    if (x >= table[m]) return 1;
    // Entries that are no numbers may leave the search at the end.
    const std::size_t j = std::min(m, std::size_t(std::lower_bound(table.begin() + 1, table.end(), x) - table.begin()));
    // Cannot divide by zero for ordinary tables: entry j is the first one not below x and entry j
    // - 1 is below it, so the two differ even where the table has repeated lengths.
    const double f = (x - table[j - 1]) / (table[j] - table[j - 1]);
    return (double(j - 1) * (1 - f) + double(j) * f) / double(m);
}

// The counterpart of getParam, measured from the start of the track. With the table {0, 2, 6} and
// t = 0.625, u is 1.25 and the result is base + 0.25 * 6 + 0.75 * 2 = base + 3. A segment index
// past the end gives the whole length.
double Track::getLength(std::size_t seg, double t) const noexcept {
    if (seg >= lengths_.size()) return getLength();
    const double base = seg == 0 ? 0.0 : lengths_[seg - 1].first;
    const std::vector<double>& table = lengths_[seg].second;
    if (!(t > 0) || table.size() < 2) return base;
    if (t >= 1) return base + table.back();
    const double m = double(table.size() - 1);
    const double u = m * t;
    const double j = std::floor(u);
    const std::size_t k = std::size_t(j);
    return base + (u - j) * table[k + 1] + (j + 1 - u) * table[k];
}

std::pair<std::size_t, double> Track::findSegByLen(double x) const noexcept {
    if (!(x >= 0) || lengths_.empty() || x > getLength()) return {NoSeg, 0.0};
    // Finds the first segment whose end is not before x, so a value on a border belongs to the
    // earlier segment. With ends at 4 and 10, x = 4 gives segment 0 at t = 1, and x = 7 gives
    // segment 1 with a local length of 3.
    const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), x,
                                     [](const auto& entry, double value) { return entry.first < value; });
    // Lengths that are no numbers may leave the search at the end.
    if (it == lengths_.end()) return {NoSeg, 0.0};
    const std::size_t seg = std::size_t(it - lengths_.begin());
    const double local = seg == 0 ? x : x - lengths_[seg - 1].first;
    return {seg, getParam(lengths_[seg].second, local)};
}

// Clamps where findSegByLen answers NoSeg: values before the start give the start, values past the
// length give the end of the last segment.
std::pair<std::size_t, double> Track::getSegPos(double x) const noexcept {
    // A value that is no number passes no range test: it takes the start,
    // never the all-ones index.
    if (!(x >= 0) || segments_.empty()) return {0, 0.0};
    if (x >= getLength()) return {segments_.size() - 1, 1.0};
    const std::pair<std::size_t, double> pos = findSegByLen(x);
    return pos.first == NoSeg ? std::pair<std::size_t, double>(0, 0.0) : pos;
}

double Track::findValue(const Vector3T<double>& p) const {
    if (segments_.empty()) return 0;
    // The segments are stored in the track's own coordinates, so the point is brought there first.
    const Vec3 q = getStateMat().getValue().invertTR().transformAffPos(p);
    std::size_t best = 0;
    double bestT = 0, bestDist = 0;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        const Vtx& v0 = segVtcs_[i];
        const Vtx& v1 = segVtcs_[i + 1];
        double t = 0;
        switch (segments_[i]) {
            case Arc:
                // The search measures from the segment's own first vertex, so
                // a helix that a group stores from its other end answers
                // alike.
                if (const Helix* h = getArcHelix(i)) {
                    t = Ko::Tesu::Kest::closestOnHelix(q, v0.pos, h->center, h->axis, h->angle.value, h->height,
                                                       TrackEps);
                    break;
                }
                t = Ko::Tesu::Kest::closestOnLine(q, v0.pos, v1.pos);
                break;
            case Bezier2: t = Ko::Tesu::Kest::closestOnBezier2(q, v0.pos, v0.ctrlOut, v1.pos, TrackEps); break;
            case Bezier3:
                t = Ko::Tesu::Kest::closestOnBezier3(q, v0.pos, v0.ctrlOut, v1.ctrlIn, v1.pos, TrackEps);
                break;
            default: t = Ko::Tesu::Kest::closestOnLine(q, v0.pos, v1.pos); break;
        }
        const double dist = (getPos(i, t) - q).getSqrLength();
        // The first segment is taken unconditionally because bestDist holds no real distance yet.
        // On a tie the earlier segment stays, and squared distances are enough for comparing.
        if (i == 0 || dist < bestDist) {
            best = i;
            bestT = t;
            bestDist = dist;
        }
    }
    return getLength(best, bestT);
}

Vector3T<double> Track::getPos(double x) const {
    const std::pair<std::size_t, double> p = getSegPos(x);
    return getPos(p.first, p.second);
}

Vector3T<double> Track::getTan(double x) const {
    const std::pair<std::size_t, double> p = getSegPos(x);
    return getTan(p.first, p.second);
}

Matrix4x4T<double> Track::getTransform(double x) const {
    const std::pair<std::size_t, double> p = getSegPos(x);
    return getTransform(p.first, p.second);
}

int Track::getOsculatingCircle(double x, Vector3T<double>& center, Vector3T<double>& axis, double& radius,
                               double minCurvature) const {
    const std::pair<std::size_t, double> p = getSegPos(x);
    return getOsculatingCircle(p.first, p.second, center, axis, radius, minCurvature);
}

Vector3T<double> Track::getPos(std::size_t seg, double t) const {
    if (segments_.empty()) return Vec3(0, 0, 0);
    // An index past the end means the end of the path, whose vertex has the index
    // segments_.size().
    if (seg >= segments_.size()) return segVtcs_[segments_.size()].pos;
    t = clampParam(t);
    const Vtx& v0 = segVtcs_[seg];
    const Vtx& v1 = segVtcs_[seg + 1];
    const double s = 1 - t;
    switch (segments_[seg]) {
        case Arc:
            if (const Helix* h = getArcHelix(seg); h && h->radius != 0) {
                const Vec3 a = unitIfLong(h->axis);
                // Turns the start vertex about the axis by the share t of the angle and lifts it
                // along the axis by the same share of the height. Half way along a 90 degree arc
                // of height 2 that is 45 degrees and 1.
                return h->center + turn(a, t * h->angle.value, v0.pos - h->center) + a * (t * h->height);
            }
            break;
        case Bezier2: return v0.pos * (s * s) + v0.ctrlOut * (2 * s * t) + v1.pos * (t * t);
        case Bezier3:
            return v0.pos * (s * s * s) + v0.ctrlOut * (3 * s * s * t) + v1.ctrlIn * (3 * s * t * t) +
                   v1.pos * (t * t * t);
        default: break;
    }
    return v0.pos * s + v1.pos * t;
}

Vector3T<double> Track::getTan(std::size_t seg, double t) const {
    if (segments_.empty()) return Vec3(0, 0, 0);
    if (seg >= segments_.size()) return getTan(segments_.size() - 1, 1.0);
    t = clampParam(t);
    const Vtx& v0 = segVtcs_[seg];
    const Vtx& v1 = segVtcs_[seg + 1];
    Vec3 tan = v1.pos - v0.pos;
    switch (segments_[seg]) {
        case Arc:
            if (const Helix* h = getArcHelix(seg); h && h->radius != 0) {
                // The derivative at t = 0: the climb along the axis plus the turning speed, which
                // needs the angle in radians. Turning it by t times the angle gives the derivative
                // at t.
                const Vec3 d = h->axis * h->height + (h->axis % (v0.pos - h->center)) * (h->angle.value * Ko::DegToRad);
                tan = turn(h->axis, t * h->angle.value, d);
            }
            break;
        // The difference of the two inner points is half the true derivative. The factor does not
        // matter, as only the direction is returned.
        case Bezier2: tan = lerp(v0.ctrlOut, v1.pos, t) - lerp(v0.pos, v0.ctrlOut, t); break;
        case Bezier3: {
            const Vec3 q0 = lerp(v0.pos, v0.ctrlOut, t), q1 = lerp(v0.ctrlOut, v1.ctrlIn, t),
                       q2 = lerp(v1.ctrlIn, v1.pos, t);
            tan = lerp(q1, q2, t) - lerp(q0, q1, t);
            break;
        }
        default: break;
    }
    return unitIfLong(tan);
}

Vector3T<double> Track::getUp(std::size_t seg, double t) const {
    if (segments_.empty()) return Vec3(0, 0, 0);
    if (seg >= segments_.size()) return getUp(segments_.size() - 1, 1.0);
    t = clampParam(t);
    // Up vectors that point opposite ways cancel half way, and the result is then too short to be
    // a direction; getTransform has to cope with that.
    return unitIfLong(lerp(segVtcs_[seg].up, segVtcs_[seg + 1].up, t));
}

Matrix4x4T<double> Track::getTransform(std::size_t seg, double t) const {
    Matrix4x4T<double> m;
    if (segments_.empty()) return m;
    Vec3 x = getTan(seg, t);
    // getTan hands a too short tangent back as it is, for example where control points coincide,
    // so it is tested again here.
    if (!x.tryNormalize(TrackEps)) x = Vec3(1, 0, 0);
    Vec3 y = getUp(seg, t) % x;
    // Columns are the tangent, the side and the corrected up: tangent (1, 0, 0) and up (0, 0, 1)
    // give y = (0, 1, 0) and z = (0, 0, 1). If up is parallel to the tangent there is no side
    // direction, no column is set, and only the position below applies.
    if (y.tryNormalize(TrackEps)) {
        const Vec3 z = x % y;
        m.setColumn(0, x);
        m.setColumn(1, y);
        m.setColumn(2, z);
    }
    m.setTranslation(getPos(seg, t));
    return m;
}

// Returns 1 with center, axis and radius set, or 0 where there is no usable circle; the three
// outputs are then left untouched.
int Track::getOsculatingCircle(std::size_t seg, double t, Vector3T<double>& center, Vector3T<double>& axis,
                               double& radius, double minCurvature) const {
    if (segments_.empty()) return 0;
    if (seg >= segments_.size()) {
        seg = segments_.size() - 1;
        t = 1;
    }
    t = clampParam(t);
    const Vtx& v0 = segVtcs_[seg];
    const Vtx& v1 = segVtcs_[seg + 1];
    switch (segments_[seg]) {
        case Arc: {
            const Helix* h = getArcHelix(seg);
            if (!h || h->radius == 0) return 0;
            const Vec3 p = getPos(seg, t);
            const Vec3 tan = getTan(seg, t);
            Vec3 n = h->center - p;
            n.normalize(TrackEps);
            // A point on a helix has moved along the axis away from the center, so that part is
            // removed to leave the direction straight towards the axis.
            n = n - h->axis * (n * h->axis);
            n.normalize(TrackEps);
            const double theta = h->angle.value * Ko::DegToRad;
            // A climbing helix bends less than its radius suggests. With radius 3, height 4 and an
            // angle of one radian this gives 16 / 3 + 3, about 8.33; with height 0 it is the
            // radius itself.
            radius = h->height * h->height / (theta * theta * h->radius) + h->radius;
            center = p + n * radius;
            axis = tan % n;
            return 1;
        }
        case Bezier2:
        case Bezier3: {
            Vec3 b, d1, d2;
            if (segments_[seg] == Bezier2) {
                const Vec3 a0 = lerp(v0.pos, v0.ctrlOut, t), a1 = lerp(v0.ctrlOut, v1.pos, t);
                b = lerp(a0, a1, t);
                // The derivatives come from the longer of the two parts that t cuts the curve
                // into, since those of the shorter part shrink to nothing near its end. They are
                // scaled by that part's share of t, which cancels out in the curvature.
                if (t > 0.5) {
                    d1 = (b - a0) * 2;
                    d2 = (v0.pos - a0 * 2 + b) * 2;
                } else {
                    d1 = (a1 - b) * 2;
                    d2 = (b - a1 * 2 + v1.pos) * 2;
                }
            } else {
                const Vec3 a0 = lerp(v0.pos, v0.ctrlOut, t), a1 = lerp(v0.ctrlOut, v1.ctrlIn, t),
                           a2 = lerp(v1.ctrlIn, v1.pos, t);
                const Vec3 c0 = lerp(a0, a1, t), c1 = lerp(a1, a2, t);
                b = lerp(c0, c1, t);
                if (t > 0.5) {
                    d1 = (b - c0) * 3;
                    d2 = (a0 - c0 * 2 + b) * 6;
                } else {
                    d1 = (c1 - b) * 3;
                    d2 = (b - c1 * 2 + a2) * 6;
                }
            }
            const double len1 = d1.getLength();
            if (len1 < TrackEps) return 0;
            const Vec3 bend = d2 % d1;
            // This is TrackEps squared, compared with a squared length. A straight stretch has no
            // bend, and 1 / kappa would have no finite value.
            if (bend.getSqrLength() < 1e-20) return 0;
            const double kappa = bend.getLength() / (len1 * len1 * len1);
            // Leaves out circles that are too flat for the caller: a minCurvature of 0.01 refuses
            // radii above 100.
            if (minCurvature > kappa) return 0;
            const Vec3 tan = d1 / len1;
            // Crossing the tangent with d2 % d1 leaves the part of d2 at right angles to the
            // tangent, which points to the side the curve bends to, so the center lies at b plus
            // the radius along it.
            Vec3 n = tan % bend;
            if (!n.tryNormalize(TrackEps)) return 0;
            radius = 1 / kappa;
            center = b + n * radius;
            axis = tan % n;
            return 1;
        }
        default: return 0;
    }
}

// A null joint is refused first, as the later tests read from it.
bool Track::canSnap(const RefT<Joint>& joint) const {
    return joint && joint->getType() == JointTypeTrack && acceptsSnapJoint(*joint);
}

RefT<Body> Track::clone() {
    RefT<Track> copy(new Track(*this));
    copy->copyStates(*this);
    return copy;
}

RefT<Node> Track::cloneImg(ProjectImg& image, unsigned index) {
    // The image of a group is a plain track along the group's path.
    return detail::makeImage<Track>(*this, image, index);
}

void Track::initBuiltInStatesDB() {
    // The static makes the registration run once, on the first call, however often this is called.
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::Track::classInfo, &Body::initBuiltInStatesDB,
                               {
                                   {StateLength, &Track::stateLength_},
                               });
}

} // namespace Ko::Tesu::Sim
