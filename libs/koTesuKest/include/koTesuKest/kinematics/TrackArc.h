// TrackArc: the track segment that turns about an axis, a circular arc or,
// when it also rises along the axis, a helix.
//
// It is described either by its parameters (a point of the axis line, the
// axis, the turning angle in degrees and the rise) or by its end position
// "pos". Whichever was edited last stays fixed; the other side is derived
// at the next update of the track: after a parameter edit the end follows,
// after an end edit the parameters follow, keeping the tangent at the start.
#pragma once

#include <koKest/FieldT.h>
#include <koMath3d/Degree.h>
#include <koTesuKest/kinematics/TrackSegment.h>

namespace Ko::Tesu::Kest {

class TrackArc : public TrackSegment {
public:
    /// "TesuTrackArc", below TrackSegment.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldCenter; //!< "center"
    static const char* const FieldAxis;   //!< "axis"
    static const char* const FieldRadius; //!< "radius"
    static const char* const FieldAngle;  //!< "angle"
    static const char* const FieldHeight; //!< "height"

    /// Which side is given: the parameters (the end follows) or the end
    /// position (the parameters follow).
    enum Mode : std::int32_t { ModeParams = 0, ModePos = 1 };

    /// Given by its end: no shape until make() or a parameter edit gives it
    /// one (it runs straight with length 0).
    explicit TrackArc(const Vector3T<double>& pos = Vector3T<double>(),
                      const Vector3T<double>& normal = Vector3T<double>(0, 0, 1),
                      const Vector3T<double>& axis = Vector3T<double>(0, 0, 1));
    /// Given by its parameters; the end follows at the first update.
    TrackArc(const Vector3T<double>& normal, const Vector3T<double>& center, const Vector3T<double>& axis,
             DegreeT<double> angle, double height);
    /// The fields and the axis point level with the start; given by its
    /// parameters, length 0 until updated.
    TrackArc(const TrackArc& src);
    ~TrackArc() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    /// The point of the axis line level with the start, as of the last
    /// update.
    const Vector3T<double>& getCenter0() const { return center0_; }
    Mode getMode() const { return mode_; }

    /// Fits the arc to start at `start` in direction `startTan` and to end
    /// tangent to the line through the current end position with direction
    /// `endTan` (both taken across the axis); the end position follows at
    /// the next update. False when the directions are the same (or one is
    /// null): the arc is made straight. Ko::ErrorBadNullVector for a null
    /// axis and Ko::ErrorBadParallelism for construction lines that do not
    /// meet, before anything is written.
    bool make(const Vector3T<double>& start, const Vector3T<double>& startTan, const Vector3T<double>& endTan,
              double eps);

    double getLength(double t) const override;
    double getLength() const override;
    double getParam(double len) const override;
    Vector3T<double> getPos(const Vector3T<double>& start, double t) const override;
    Vector3T<double> getTan(const Vector3T<double>& start, double t) const override;
    /// Ko::ErrorBadNullVector for a null axis.
    double getClosestPoint(const Vector3T<double>& start, const Vector3T<double>& p) const override;
    /// "normal" and "axis" by the rotation, "center" as a point; the end
    /// follows at the next update.
    void transform(const Matrix4x4T<double>& m) override;

    Ko::Kest::MFieldReals center; //!< a point of the axis line
    Ko::Kest::MFieldReals axis;   //!< a positive angle turns counter-clockwise about it
    Ko::Kest::FieldReal radius;   //!< distance of the start from the axis (derived, not saved)
    Ko::Kest::FieldReal angle;    //!< turning angle in degrees, signed
    Ko::Kest::FieldReal height;   //!< rise along the unit axis

protected:
    void update(const Vector3T<double>& start, const Vector3T<double>& startUp) override;
    void onPosSet(std::uint64_t pos, std::uint64_t len, const double* values) override;

private:
    /// The bit of the object's flags that lets the arc write "radius".
    static constexpr std::uint32_t FlagRadiusWrite = 0x1;

    void init();
    void onShapeChanged();
    void updatePos(const Vector3T<double>& start);
    void updateHelix(const Vector3T<double>& start);
    /// Writes the derived parameters where they moved beyond their
    /// thresholds.
    void writeDerived(const Vector3T<double>& c0, double r, double newAngle, double newHeight, double eps);
    void setRadius(double r);

    double arcLength_ = 0;
    Vector3T<double> center0_;
    bool updating_ = false;
    Mode mode_ = ModeParams;
};

} // namespace Ko::Tesu::Kest
