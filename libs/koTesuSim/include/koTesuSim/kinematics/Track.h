// Tracks: bodies whose path carries other bodies, and groups of tracks.
#pragma once

#include <koTesuSim/kinematics/Body.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

/// A body whose geometry is a path: a chain of segments through vertices,
/// given in the track's own coordinates. A place on it is a track value
/// (the arc length from the first vertex) or a segment position (a segment
/// index and the segment's own parameter in [0, 1]).
class Track : public Body {
public:
    static const char* const StateLength; //!< "length"

    /// The geometry of one segment.
    enum SegType : std::int32_t { Line = 0, Arc = 1, Bezier2 = 2, Bezier3 = 3 };

    /// A vertex of the path.
    struct Vtx {
        Vector3T<double> pos{0, 0, 0};       //!< position
        Vector3T<double> up{0, 0, 1};        //!< up vector, not necessarily of unit length
        Vector3T<double> ctrlIn{0, 0, 0};    //!< control point of the cubic segment ending here
        Vector3T<double> ctrlOut{0, 0, 0};   //!< control point of the curve starting here
        std::size_t helix = std::size_t(-1); //!< the arc ending here; all bits set for none
    };

    /// Per segment: the track value at its last vertex and the lengths from
    /// its first vertex at the parameters k / m, k = 0 .. m.
    using Lengths = std::vector<std::pair<double, std::vector<double>>>;

    /// The compiler's track: `vertices` holds one vertex more than
    /// `segments`.
    Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
          const std::vector<SegType>& segments, const std::vector<Vtx>& vertices, Role role = RoleNone,
          const Matrix4x4T<double>& mat = Matrix4x4T<double>(), const Vector3T<double>& cog = Vector3T<double>(0, 0, 0),
          bool fix = false, bool highlight = false, const Vector3T<float>& colorHighlight = Vector3T<float>(0, 0, 0),
          float mixHighlight = 1.0f, float alpha = 0.0f, double epsLen = 1e-3,
          const RefT<Ko::Tesu::Kest::BodyProto>& proto = RefT<Ko::Tesu::Kest::BodyProto>(), int vcdMatIndex = -1,
          bool visible = false, bool clickable = false, bool snap = false, bool snapAll = false);
    /// The trace decoder's track.
    Track(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
          const std::vector<Vtx>& vertices, double epsLen, const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap,
          bool snapAll);
    /// The image of `source` in `image` at `index`: a body image with the
    /// track's path and length tables.
    Track(const Track& source, ProjectImg& image, unsigned index);
    ~Track() override;

    StateT<TypePrimT<TypeIdDouble>>& getStateLength() noexcept { return stateLength_; }

    const std::vector<SegType>& getSegments() const noexcept { return segments_; }
    const std::vector<Vtx>& getSegVtcs() const noexcept { return segVtcs_; }
    const Lengths& getLengths() const noexcept { return lengths_; }
    std::size_t getNumSegs() const noexcept { return segments_.size(); }
    SegType getSeg(std::size_t seg) const { return segments_[seg]; }

    /// The total length; 0 without segments.
    double getLength() const noexcept { return lengths_.empty() ? 0.0 : lengths_.back().first; }
    /// The track value of a segment position: the lengths of the segments
    /// before `seg` plus the length within it up to `t` (0 at or below 0,
    /// the whole segment at or above 1).
    double getLength(std::size_t seg, double t) const;
    /// The segment position of the track value `x`; (all bits set, 0) for a
    /// value outside the track.
    std::pair<std::size_t, double> findSegByLen(double x) const;
    /// The unit tangent at a segment position, in the track's coordinates.
    Vector3T<double> getTan(std::size_t seg, double t) const;
    /// The unit tangent at the track value `x`, clamped to the track.
    Vector3T<double> getTan(double x) const;

    /// Only track joints of resources, and among them those that the track
    /// accepts.
    bool canSnap(const RefT<Joint>& joint) const override;

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

private:
    /// Builds the length tables and sets "length".
    void initGeometry();
    /// Builds the length tables from the segments and vertices.
    void updateLenSegs();
    /// The segment parameter at the length `x` within a segment of `table`.
    static double getParam(const std::vector<double>& table, double x);

    StateT<TypePrimT<TypeIdDouble>> stateLength_;
    double epsLen_;
    std::vector<SegType> segments_;
    std::vector<Vtx> segVtcs_;
    Lengths lengths_;
};

/// Tracks joined into one, as a body of its own.
class TrackGroup : public Track {
public:
protected:
    TrackGroup(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
               const std::vector<Vtx>& vertices, double epsLen);
    ~TrackGroup() override;
};

} // namespace Ko::Tesu::Sim
