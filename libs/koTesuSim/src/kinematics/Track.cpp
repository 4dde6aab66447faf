// Tracks: the segment lengths and the lookup of a segment by the length
// along the track.
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Track.h>

#include "project/NodeImages.h"

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim {

const char* const Track::StateLength = "length";

namespace {
constexpr std::size_t NoSeg = std::size_t(-1);
} // namespace

Track::Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
             const std::vector<SegType>& segments, const std::vector<Vtx>& vertices, Role role,
             const Matrix4x4T<double>& mat, const Vector3T<double>& cog, bool fix, bool highlight,
             const Vector3T<float>& colorHighlight, float mixHighlight, float alpha, double epsLen,
             const RefT<Ko::Tesu::Kest::BodyProto>& proto, int vcdMatIndex, bool visible, bool clickable, bool snap,
             bool snapAll)
    : Body(project, srcRef, id, name, role, mat, cog, fix, highlight, colorHighlight, mixHighlight, alpha, proto,
           vcdMatIndex, visible, clickable, snap, snapAll),
      stateLength_(*this, StateLength, true, 0.0),
      epsLen_(epsLen),
      segments_(segments),
      segVtcs_(vertices) {
    initGeometry();
    project.setTrackGroup(RefT<Track>(this), RefT<TrackGroup>());
}

Track::Track(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
             const std::vector<Vtx>& vertices, double epsLen, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap,
             bool snapAll)
    : Body(project, srcRef, proto, snap, snapAll),
      stateLength_(*this, StateLength, false, 0.0),
      epsLen_(epsLen),
      segments_(segments),
      segVtcs_(vertices) {
    initGeometry();
}

Track::Track(const Track& source, ProjectImg& image, unsigned index)
    : Body(source, image, index),
      stateLength_(*this, StateLength, true, source.stateLength_.getValue()),
      epsLen_(source.epsLen_),
      segments_(source.segments_),
      segVtcs_(source.segVtcs_),
      lengths_(source.lengths_) {}

Track::~Track() = default;

void Track::initGeometry() {
    updateLenSegs();
    // The length is part of the geometry, not a change: the state keeps
    // its stamp.
    const Step step = stateLength_.getStep();
    stateLength_.set(step, getLength());
}

void Track::updateLenSegs() {
    // A vertex list that is too short ends the path early rather than
    // reading beyond it.
    const std::size_t numSegs = segVtcs_.empty() ? 0 : std::min(segments_.size(), segVtcs_.size() - 1);
    segments_.resize(numSegs);
    lengths_.clear();
    lengths_.reserve(numSegs);
    double total = 0;
    for (std::size_t i = 0; i < numSegs; ++i) {
        // Arcs and curves are measured along their chord until their
        // geometry is built.
        const double len = (segVtcs_[i + 1].pos - segVtcs_[i].pos).getLength();
        total += len;
        lengths_.emplace_back(total, std::vector<double>{0.0, len});
    }
}

double Track::getParam(const std::vector<double>& table, double x) {
    const std::size_t m = table.size() - 1;
    if (table.size() < 2 || !(x > table[0])) return 0;
    if (x >= table[m]) return 1;
    const std::size_t j = std::size_t(std::lower_bound(table.begin() + 1, table.end(), x) - table.begin());
    const double f = (x - table[j - 1]) / (table[j] - table[j - 1]);
    return (double(j - 1) * (1 - f) + double(j) * f) / double(m);
}

double Track::getLength(std::size_t seg, double t) const {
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

std::pair<std::size_t, double> Track::findSegByLen(double x) const {
    if (!(x >= 0) || lengths_.empty() || x > getLength()) return {NoSeg, 0.0};
    const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), x,
                                     [](const auto& entry, double value) { return entry.first < value; });
    const std::size_t seg = std::size_t(it - lengths_.begin());
    const double local = seg == 0 ? x : x - lengths_[seg - 1].first;
    return {seg, getParam(lengths_[seg].second, local)};
}

Vector3T<double> Track::getTan(std::size_t seg, double) const {
    if (seg >= segments_.size()) return Vector3T<double>(0, 0, 0);
    Vector3T<double> tan = segVtcs_[seg + 1].pos - segVtcs_[seg].pos;
    if (tan.getLength() >= 1e-10) tan.normalize(1e-10);
    return tan;
}

Vector3T<double> Track::getTan(double x) const {
    if (segments_.empty()) return Vector3T<double>(0, 0, 0);
    if (!(x >= 0)) return getTan(0, 0.0);
    if (x >= getLength()) return getTan(segments_.size() - 1, 1.0);
    const std::pair<std::size_t, double> pos = findSegByLen(x);
    return getTan(pos.first, pos.second);
}

bool Track::canSnap(const RefT<Joint>& joint) const {
    return joint && joint->getType() == JointTypeTrack && acceptsSnapJoint(*joint);
}

RefT<Node> Track::cloneImg(ProjectImg& image, unsigned index) {
    // The image of a group is a plain track along the group's path.
    return detail::makeImage<Track>(*this, image, index);
}

void Track::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Body::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Track::classInfo, Track::StateLength, "double");
        return true;
    }();
    (void)done;
}

TrackGroup::TrackGroup(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
                       const std::vector<Vtx>& vertices, double epsLen)
    : Track(project, srcRef, segments, vertices, epsLen, RefT<Ko::Tesu::Kest::BodyProto>(), false, false) {}

TrackGroup::~TrackGroup() = default;

} // namespace Ko::Tesu::Sim
