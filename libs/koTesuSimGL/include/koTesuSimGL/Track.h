// Ko::Tesu::Sim::GL::Track: the drawer of a track, a body drawer whose
// prototype and glyph are drawn as a body's.
//
// On top, in the HUD passes (draw-mode bit 0x2), the track's path as a
// polyline in the track's colour with a cone at its end. The polyline is
// built once, in the track's own coordinates (arcs one vertex per 5°,
// Bézier curves 16), and uploaded once: moving the track only changes the
// model matrix. Picks find a point of the path as a segment and a parameter
// within it.
//
// What a path costs is bounded: one vertex per segment always, and beyond
// that up to 8192 vertices per track in all, within Project::MaxTrackDetail
// for all tracks of the project together; a path that asks for more shares
// what it gets among its curved segments by their lengths.
#pragma once
#include <koTesuSimGL/Body.h>
#include <koTesuSimGL/LineBuffer.h>

#include <koMath3d/Matrix4x4.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
class Track;
}

namespace Ko::Tesu::Sim::GL {

class Track : public Body {
public:
    /// Appends the drawer to `project`'s body list and builds the polyline
    /// (no GL call).
    Track(Project& project, Ko::Tesu::Sim::Track& track);
    ~Track() override;

    ClassId getClassId() const override { return ClassId::Track; }
    /// Each draws the body's share, then the path and the cone.
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx) override;
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx) override;
    /// The body's sphere and the polyline's.
    BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                unsigned drawModeHL0) override;
    /// The body's pick, then the path's.
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit) override;
    /// Picks the path: the nearest edge hit as (segment, parameter within
    /// the segment), or (largest size_t, 0) for none. Raises
    /// Ko::ErrorBadMatrix for a degenerate track frame.
    std::pair<std::size_t, double> isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Hit& hit);
    /// Frees the buffer; the next drawing uploads the polyline again.
    void release() override;
    /// Builds the polyline once, as soon as the track has segments.
    void update() override;

private:
    static constexpr std::uint8_t FlagNoBuffer = 0x1;

    void updateGeo();
    void drawPath(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, const Vector4T<float>& coneColor);
    void renderHUDHLImpl(Ko::Tesu::Kest::GL::Context& ctx, bool mask);
    bool isectEdge(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<double>& a,
                   const Vector3T<double>& b, Isect::Hit& hit, double& u);

    Ko::Tesu::Sim::Track* track_; // kept alive by simNode_
    std::vector<std::size_t> segCounts_;
    std::size_t detail_ = 0; //!< vertices beyond one per segment, taken from the project's share
    std::vector<Vector3T<float>> vertices_;
    Matrix4x4T<double> endFrame_;
    LineBuffer lines_{3, true};
    std::uint8_t flags_ = FlagNoBuffer;
};

} // namespace Ko::Tesu::Sim::GL
