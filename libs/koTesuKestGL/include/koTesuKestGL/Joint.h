// The joint drawers: Ko::Tesu::Kest::GL::Joint (attaching and fixed joints),
// JointAxis (revolute), JointPrismatic and JointTrack.
//
// A joint is drawn in the glyph passes only: with draw-mode bit 0x04 a red
// line from its origin to a point of body 1 and a blue one to body 2 (the
// centre of the body's prototype box, else its origin), for an axis joint
// the axis as long as a coordinate-system axis, for a prismatic joint its
// travel range around the joint value, and for a track joint a yellow grip
// at its place on the track; with 0x20 the joint's coordinate system. It is
// picked at its origin (and a track joint at its grip).
//
// The lines are built on the CPU in world coordinates into one vertex
// buffer (position and colour, six floats a vertex) and rebuilt lazily at
// the next draw after the model changed; every such change emits sigUpdate
// once per burst. A rebuild of the same size rewrites the buffer through a
// mapping. The grip's place is read from the model at every use; a joint
// value beyond its track gives no grip.
#pragma once

#include <koGL/GL.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Joint;
class JointAxis;
class JointPrismatic;
class JointTrack;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GL {

class Joint : public Class {
public:
    /// Bits of the flag word.
    enum Flags : std::uint32_t {
        FlagHL0 = 0x01,  //!< highlighted in mode 0
        FlagHL1 = 0x02,  //!< highlighted in mode 1
        FlagStale = 0x04 //!< the lines are to be rebuilt
    };

    /// Made by the registry (attaching and fixed joints).
    Joint(ClassMap& map, Kest::Joint& model);
    ~Joint() override;

    PtrT<Kest::Joint> get() const;
    /// The model's "mat" (the joint's origin in its translation).
    const Matrix4x4T<double>& getMat() const { return mat_; }
    /// Where the lines to the bodies end.
    const Vector3T<double>& getBody1Pos() const { return body1Pos_; }
    const Vector3T<double>& getBody2Pos() const { return body2Pos_; }
    std::uint32_t getFlags() const { return flags_; }
    /// The line vertices as last built: x, y, z, r, g, b each.
    const std::vector<float>& getVertices() const { return vertices_; }

    bool isHighlighted() const { return (flags_ & (FlagHL0 | FlagHL1)) != 0; }
    /// Modes 0 and 1; false for any other.
    bool isHighlighted(HLMode mode) const { return (flags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1; other modes change nothing. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// The lines (0x04, line width 2, smoothed) and the coordinate system
    /// (0x20), unless highlighted.
    void renderHUD(Context& ctx) override;
    /// The same in the highlight colour: weight 0.5 when highlighted itself,
    /// 1.0 inside a highlighted drawer.
    void renderHUDHL(Context& ctx) override;
    /// The masks, moved by the pass's model matrix when highlighted itself.
    void renderHUDHLMask(Context& ctx) override;
    /// The origin (0x04 or 0x20), with HLModeNone or inside a highlight.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// A unit sphere at the origin (0x20) and the origin with both line
    /// ends (0x04), as the three draw modes select them.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Deletes the vertex array and buffer; the lines are built and uploaded
    /// again at the next draw.
    void release() override;

protected:
    /// Marks the lines out of date; emits sigUpdate unless they were
    /// already.
    void invalidateGeo();
    /// Appends the lines to the emptied vertex list.
    virtual void makeGeo();
    /// Appends a line from `a` to `b` in `colour`.
    void addLine(const Vector3T<double>& a, const Vector3T<double>& b, const Vector3T<float>& colour);
    /// The two body lines.
    void makeBodyLines();
    /// The lines of the glyph passes (0x04) and the coordinate system (0x20)
    /// as the pass asks; `model` places both (the identity for the lines).
    void renderGlyphs(Context& ctx, const Matrix4x4T<double>& model, bool withWeight);

private:
    void updatePosBody(int n);
    void onBodySet(int n);
    void updateGeo();
    void renderHUDHLGlyphs(Context& ctx, bool mask);

    Matrix4x4T<double> mat_;
    Vector3T<double> body1Pos_;
    Vector3T<double> body2Pos_;
    std::vector<float> vertices_;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    std::uint32_t flags_ = FlagStale;
    Ko::Kest::ScopedConnection matConn_;
    Ko::Kest::ScopedConnection body1SetConn_;
    Ko::Kest::ScopedConnection body1LostConn_;
    Ko::Kest::ScopedConnection body2SetConn_;
    Ko::Kest::ScopedConnection body2LostConn_;
    Ko::Kest::ScopedConnection body1BoundConn_;
    Ko::Kest::ScopedConnection body2BoundConn_;
};

/// A revolute joint: the axis from the origin, as long as the glyph pass's
/// axes.
class JointAxis : public Joint {
public:
    /// Made by the registry (revolute joints).
    JointAxis(ClassMap& map, Kest::JointAxis& model);
    ~JointAxis() override;

    PtrT<Kest::JointAxis> get() const;
    /// The model's axis, normalised (left as it is when shorter than 1e-10).
    const Vector3T<double>& getAxis() const { return axis_; }

    /// Brings the axis to the pass's axes scale, then draws as a joint.
    void renderHUD(Context& ctx) override;

protected:
    void makeGeo() override;

    Vector3T<double> axis_;
    double axisLength_ = 1.0;

private:
    Ko::Kest::ScopedConnection axisConn_;
};

/// A prismatic joint: the travel range along the axis, min − value0 to
/// max − value0 from the origin, limited to ±10000.
class JointPrismatic : public JointAxis {
public:
    /// Made by the registry.
    JointPrismatic(ClassMap& map, Kest::JointPrismatic& model);
    ~JointPrismatic() override;

    PtrT<Kest::JointPrismatic> get() const;

protected:
    void makeGeo() override;

private:
    /// Stores `value` in `field` and invalidates when it differs (NaN always
    /// does).
    void setValue(double& field, double value);

    double min_ = 0;
    double max_ = 0;
    double value0_ = 0;
    Ko::Kest::ScopedConnection minConn_;
    Ko::Kest::ScopedConnection maxConn_;
    Ko::Kest::ScopedConnection value0Conn_;
};

/// A track joint: the joint's lines and a grip at "value0" along its track
/// (its "body1").
class JointTrack : public Joint {
public:
    /// Fill and outline of the grip: opaque yellow and black.
    static const Vector4T<float> colorGripF;
    static const Vector4T<float> colorGripB;

    /// Made by the registry.
    JointTrack(ClassMap& map, Kest::JointTrack& model);
    ~JointTrack() override;

    PtrT<Kest::JointTrack> get() const;
    /// The grip's world position, placed by `pre` × the track's "mat";
    /// false when there is none (no track, or a value beyond it).
    bool getGripPos(Vector3T<double>& pos, const Matrix4x4T<double>& pre = Matrix4x4T<double>()) const;

    void renderHUD(Context& ctx) override;
    void renderHUDHL(Context& ctx) override;
    void renderHUDHLMask(Context& ctx) override;
    /// The origin, then the grip (0x04), which wins when not farther.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;

private:
    /// The grip of the highlight passes (white in the mask).
    void renderGripHL(Context& ctx, bool mask);

    Ko::Kest::ScopedConnection value0Conn_;
};

} // namespace Ko::Tesu::Kest::GL
