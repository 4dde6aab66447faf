// TrackLine: a straight track segment from its start to "pos".
#pragma once

#include <koTesuKest/kinematics/TrackSegment.h>

namespace Ko::Tesu::Kest {

// Only the end is stored, in the inherited "pos". Position queries are handed the start, but
// length queries are not, so they depend on the length kept from the last update.
class TrackLine : public TrackSegment {
public:
    /// "TesuTrackLine", below TrackSegment.
    static const Ko::Kest::ClassInfo classInfo;

    TrackLine(const Vector3T<double>& pos = Vector3T<double>(),
              const Vector3T<double>& normal = Vector3T<double>(0, 0, 1));
    /// Also copies the length of the last update.
    TrackLine(const TrackLine& src);
    ~TrackLine() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    double getLength(double t) const override;
    double getLength() const override;
    double getParam(double len) const override;
    Vector3T<double> getPos(const Vector3T<double>& start, double t) const override;
    Vector3T<double> getTan(const Vector3T<double>& start, double t) const override;
    double getClosestPoint(const Vector3T<double>& start, const Vector3T<double>& p) const override;
    void transform(const Matrix4x4T<double>& m) override;

protected:
    // Track can call this through TrackSegment, which makes it a friend. It has to run again once
    // the start or "pos" has moved, or lengths still describe the old line.
    void update(const Vector3T<double>& start, const Vector3T<double>& startUp) override;

private:
    // Starts at 0 because the constructor is given no start to measure from.
    double length_ = 0;
};

} // namespace Ko::Tesu::Kest
