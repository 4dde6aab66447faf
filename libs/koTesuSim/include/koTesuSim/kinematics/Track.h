// Tracks: bodies whose geometry is a path of lines, arcs, helices and Bézier
// curves, along which track joints carry other bodies.
#pragma once

#include <koMath3d/Degree.h>
#include <koMath3d/Helix.h>
#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/kinematics/Body.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

class JointTrack;

/// A body whose geometry is a path: a chain of segments through vertices,
/// given in the track's own coordinates ("mat" places them in the world).
/// A place on it is a track value (the arc length from the first vertex) or
/// a segment position (a segment index and the segment's own parameter in
/// [0, 1]). Segment i runs from vertex i to vertex i + 1.
///
/// Lookups never fail and never read outside the path: a track value below
/// 0 or that is no number gives the first vertex, one at or beyond the
/// length the last; a segment parameter is clamped to [0, 1] (a parameter
/// that is no number counts as 0) and an index beyond the last segment
/// gives the end of the path. An Arc segment whose vertex names no helix
/// is a Line.
class Track : public Body {
public:
    static const char* const StateLength; //!< "length"

    /// The geometry of one segment; any other value is drawn as a Line.
    enum SegType : std::int32_t {
        Line = 0,    //!< straight from vertex i to vertex i + 1
        Arc = 1,     //!< arc or helix of the helix that vertex i + 1 names
        Bezier2 = 2, //!< quadratic: pos i, ctrlOut i, pos i + 1
        Bezier3 = 3, //!< cubic: pos i, ctrlOut i, ctrlIn i + 1, pos i + 1
    };

    /// A vertex of the path.
    struct Vtx {
        Vector3T<double> pos{0, 0, 0};       //!< position
        Vector3T<double> up{0, 0, 1};        //!< up vector, not necessarily of unit length
        Vector3T<double> ctrlIn{0, 0, 0};    //!< control point of the cubic segment ending here
        Vector3T<double> ctrlOut{0, 0, 0};   //!< control point of the curve starting here
        std::size_t helix = std::size_t(-1); //!< the arc ending here; all bits set for none
    };

    using Helix = HelixT<double>;
    /// Per segment: the track value at its last vertex and the lengths from
    /// its first vertex at the parameters k / m, k = 0 .. m (m = 1 for lines
    /// and arcs, 16 for Bézier curves).
    using Lengths = std::vector<std::pair<double, std::vector<double>>>;
    /// Track joints in the order of their creation.
    using Joints = CreationSetT<JointTrack>;

    /// The segment index of a value outside the track.
    static constexpr std::size_t NoSeg = std::size_t(-1);

    /// The compiler's track: `vertices` holds one vertex more than
    /// `segments`. The track starts alone in a track group of its own.
    Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
          const std::vector<SegType>& segments, const std::vector<Vtx>& vertices, const std::vector<Helix>& helices,
          Role role = RoleNone, const Matrix4x4T<double>& mat = Matrix4x4T<double>(),
          const Vector3T<double>& cog = Vector3T<double>(0, 0, 0), bool fix = false, bool highlight = false,
          const Vector3T<float>& colorHighlight = Vector3T<float>(0, 0, 0), float mixHighlight = 1.0f,
          float alpha = 0.0f, double epsLen = 1e-3,
          const RefT<Ko::Tesu::Kest::BodyProto>& proto = RefT<Ko::Tesu::Kest::BodyProto>(), int vcdMatIndex = -1,
          bool visible = false, bool clickable = false, bool snap = false, bool snapAll = false);
    /// The trace decoder's track, in no group.
    Track(Project& project, const SrcRef& srcRef, const std::vector<SegType>& segments,
          const std::vector<Vtx>& vertices, const std::vector<Helix>& helices, double epsLen,
          const RefT<Ko::Tesu::Kest::BodyProto>& proto, bool snap, bool snapAll);
    /// The image of `source` in `image` at `index`: a body image with the
    /// track's path and length tables.
    Track(const Track& source, ProjectImg& image, unsigned index);
    ~Track() override;

    StateT<TypePrimT<TypeIdDouble>>& getStateLength() noexcept { return stateLength_; }
    const StateT<TypePrimT<TypeIdDouble>>& getStateLength() const noexcept { return stateLength_; }

    const std::vector<SegType>& getSegments() const noexcept { return segments_; }
    const std::vector<Vtx>& getSegVtcs() const noexcept { return segVtcs_; }
    const std::vector<Helix>& getHelices() const noexcept { return helices_; }
    const Lengths& getLengths() const noexcept { return lengths_; }
    /// The tolerance of the Bézier length tables, as the model gave it.
    double getEpsLen() const noexcept { return epsLen_; }
    std::size_t getNumSegs() const noexcept { return segments_.size(); }
    /// The type of segment `seg`, which must exist.
    SegType getSeg(std::size_t seg) const { return segments_[seg]; }
    /// The angle of the helix that vertex `seg` + 1 names; 0 where it names
    /// none.
    DegreeT<double> getArcAngle(std::size_t seg) const noexcept;

    /// The total length; 0 without segments.
    double getLength() const noexcept { return lengths_.empty() ? 0.0 : lengths_.back().first; }
    /// The track value of a segment position: the lengths of the segments
    /// before `seg` plus the length within it up to `t` (0 at or below 0 and
    /// for a parameter that is no number, the whole segment at or above 1);
    /// the total length for an index beyond the last segment.
    double getLength(std::size_t seg, double t) const noexcept;
    /// The segment position of the track value `x`; (NoSeg, 0) for a value
    /// below 0, beyond the length or that is no number. A value at the end
    /// of a segment belongs to that segment, at parameter 1.
    std::pair<std::size_t, double> findSegByLen(double x) const noexcept;

    /// The track value of the point of the path nearest to the world
    /// position `p` ("mat" places the path in the world): the nearest point
    /// of each segment, the earliest segment winning a tie; 0 without
    /// segments.
    double findValue(const Vector3T<double>& p) const;

    Vector3T<double> getPos(double x) const;
    /// The unit tangent, or the tangent as it is where it is shorter than
    /// 1e-10.
    Vector3T<double> getTan(double x) const;
    /// The frame: x along the tangent, y = up × x, z = x × y, the position
    /// as translation; the rotation is the identity where up and tangent are
    /// parallel.
    Matrix4x4T<double> getTransform(double x) const;
    /// 1 where the path bends, with the centre, axis and radius of its
    /// osculating circle; 0 (outputs untouched) on lines, on straight curves
    /// and on curves bent less than `minCurvature` (arcs ignore it). Throws
    /// Ko::ErrorBadNullVector for an arc whose start lies on its axis.
    int getOsculatingCircle(double x, Vector3T<double>& center, Vector3T<double>& axis, double& radius,
                            double minCurvature) const;

    Vector3T<double> getPos(std::size_t seg, double t) const;
    Vector3T<double> getTan(std::size_t seg, double t) const;
    /// The up vectors of the segment's vertices blended linearly, normalised
    /// unless shorter than 1e-10.
    Vector3T<double> getUp(std::size_t seg, double t) const;
    Matrix4x4T<double> getTransform(std::size_t seg, double t) const;
    int getOsculatingCircle(std::size_t seg, double t, Vector3T<double>& center, Vector3T<double>& axis, double& radius,
                            double minCurvature) const;

    /// The track joints that ran past the begin and the end of the track;
    /// the conveyor and track-connection controllers fill and empty them.
    Joints& getBeginJoints() noexcept { return beginJoints_; }
    const Joints& getBeginJoints() const noexcept { return beginJoints_; }
    Joints& getEndJoints() noexcept { return endJoints_; }
    const Joints& getEndJoints() const noexcept { return endJoints_; }

    /// Only track joints of resources, and among them those that the track
    /// accepts.
    bool canSnap(const RefT<Joint>& joint) const override;

    /// A copy with the path and tables; a track group's copy is a plain
    /// track along the group's path.
    RefT<Body> clone() override;
    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy that clone makes: path and tables copied, no joints in the
    /// begin and end sets, in no group.
    explicit Track(Track& source);

    /// Replaces the vertices and the helices (each built anew, so the axis
    /// is normalised and the radius recomputed) and the length tables and
    /// "length" with them; the segment types and the tolerance stay. Throws
    /// Ko::ErrorBadNullVector, changing nothing, for a helix axis shorter
    /// than 1e-10.
    virtual void updateGeometry(const std::vector<Vtx>& vertices, const std::vector<Helix>& helices);

private:
    /// Builds the length tables and sets "length" at the state's own step.
    void initGeometry();
    /// Builds the length tables from the segments and vertices.
    void updateLenSegs();
    /// The segment parameter at the length `x` within a segment of `table`.
    static double getParam(const std::vector<double>& table, double x) noexcept;
    /// The segment position that the getters by track value use for `x`.
    std::pair<std::size_t, double> getSegPos(double x) const noexcept;
    /// The helix of an Arc segment; null where the segment is none or its
    /// vertex names no helix.
    const Helix* getArcHelix(std::size_t seg) const noexcept;

    StateT<TypePrimT<TypeIdDouble>> stateLength_;
    double epsLen_;
    std::vector<SegType> segments_;
    std::vector<Vtx> segVtcs_;
    std::vector<Helix> helices_;
    Lengths lengths_;
    Joints beginJoints_;
    Joints endJoints_;
};

} // namespace Ko::Tesu::Sim
