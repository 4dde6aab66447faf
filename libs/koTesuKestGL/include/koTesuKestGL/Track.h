// Ko::Tesu::Kest::GL::Track: the drawer of a model track, a body whose
// prototype the model generates along its path.
//
// The solid geometry is the body drawer's. In the glyph passes (draw-mode
// bit 0x02) the track adds its path: a smoothed line strip, 2 pixels wide,
// through points sampled along all segments, in the track's highlight
// colour, with a cone at the track's end pointing along the direction of
// travel. The path can be picked at its edges and bounds the scene. It is
// sampled lazily at the next use after the segment list or a segment
// changed (one sigUpdate per burst).
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/VertexList.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Track;
}

namespace Ko::Tesu::Kest::GL {

class Track : public Body {
public:
    /// Made by the registry.
    Track(ClassMap& map, Kest::Track& model);
    ~Track() override;

    PtrT<Kest::Track> get() const;
    /// The path's points in track coordinates, sampled first when out of
    /// date.
    const std::vector<Vector3T<float>>& getPath();
    /// The model's "colorHighlight" (alpha 1 when it has three values).
    const Vector4T<float>& getColor() const { return color_; }

    /// The body's glyphs, then the path and its end cone for a visible track
    /// that is not highlighted.
    void renderHUD(Context& ctx) override;
    /// The body's, then the path halfway to the highlight colour when
    /// highlighted itself, in its own colour inside a highlighted drawer.
    void renderHUDHL(Context& ctx) override;
    /// The body's, then the path's mask and a white cone, moved by the pass's
    /// model matrix when highlighted itself.
    void renderHUDHLMask(Context& ctx) override;
    /// The body's pick, then the path's edges (0x02): the nearest edge wins,
    /// at the middle of its part inside the frustum.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The body's sphere and the path's.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    using Body::getBSphere;
    /// Deletes the path's GL objects; they go up again at the next draw.
    void release() override;

private:
    void updateGeo();
    void invalidateGeo();
    void onSegmentsReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew);
    /// The path (and its cone) at `mat` in `color`; the colour is left as
    /// the pass set it when `color` is null.
    void drawPath(Context& ctx, const Matrix4x4T<double>& mat, const Vector4T<float>* color);
    bool isectEdge(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<double>& a,
                   const Vector3T<double>& b, Isect::Hit& hit);

    VertexList path_;
    Vector4T<float> color_;
    bool stale_ = true;
    Matrix4x4T<double> endMat_;
    Ko::Kest::ScopedConnection colorConn_;
    std::vector<Ko::Kest::ScopedConnection> segmentConns_;
    Ko::Kest::ScopedConnection segmentsConn_;
};

} // namespace Ko::Tesu::Kest::GL
