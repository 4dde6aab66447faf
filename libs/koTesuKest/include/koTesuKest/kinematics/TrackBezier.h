// Bézier track segments: quadratic (one control position) and cubic (two).
//
// Their lengths come from a table of 17 cumulative lengths at the parameters
// k/16, each sixteenth measured adaptively until chord and control polygon
// agree within the track's "epsLen". The table is empty until the first
// update: every length and parameter query gives 0 then.
#pragma once

#include <koTesuKest/kinematics/TrackSegment.h>

#include <vector>

namespace Ko::Tesu::Kest {

class TrackBezier2 : public TrackSegment {
public:
    /// "TesuTrackBezier2", below TrackSegment.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldCtrlPos; //!< "ctrlPos"

    TrackBezier2(const Vector3T<double>& pos = Vector3T<double>(),
                 const Vector3T<double>& normal = Vector3T<double>(0, 0, 1),
                 const Vector3T<double>& ctrlPos = Vector3T<double>());
    /// The length table starts empty.
    TrackBezier2(const TrackBezier2& src);
    ~TrackBezier2() override;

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

    Ko::Kest::MFieldReals ctrlPos; //!< the control position

protected:
    void update(const Vector3T<double>& start, const Vector3T<double>& startUp) override;

private:
    std::vector<double> table_;
};

class TrackBezier3 : public TrackSegment {
public:
    /// "TesuTrackBezier3", below TrackSegment.
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldCtrlPos0; //!< "ctrlPos0"
    static const char* const FieldCtrlPos1; //!< "ctrlPos1"

    TrackBezier3(const Vector3T<double>& pos = Vector3T<double>(),
                 const Vector3T<double>& normal = Vector3T<double>(0, 0, 1),
                 const Vector3T<double>& ctrlPos0 = Vector3T<double>(),
                 const Vector3T<double>& ctrlPos1 = Vector3T<double>());
    /// The length table starts empty.
    TrackBezier3(const TrackBezier3& src);
    ~TrackBezier3() override;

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

    Ko::Kest::MFieldReals ctrlPos0; //!< the control position after the start
    Ko::Kest::MFieldReals ctrlPos1; //!< the control position before the end

protected:
    void update(const Vector3T<double>& start, const Vector3T<double>& startUp) override;

private:
    std::vector<double> table_;
};

} // namespace Ko::Tesu::Kest
