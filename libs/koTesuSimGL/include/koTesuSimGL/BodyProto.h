// Ko::Tesu::Sim::GL::BodyProto: the drawer that all body drawers of one
// model prototype share.
//
// It owns no GPU data: it draws the buffers of the object drawing's
// prototype drawer (Ko::Tesu::Kest::GL::BodyProto, one user of it while it
// lives) at the matrix and alpha a body drawer hands over, splits opaque
// from transparent primitives for the transparency passes, and pre-tests
// picks against the prototype's bounding sphere.
//
// The GL project makes it on the first body of a prototype and holds it
// weakly; the body drawers own it, and the last one destroys it. It then
// leaves the project's list and map, unless the project went first (the
// project's destructor detaches the prototype drawers still alive).
#pragma once
#include <koMath3d/BBox.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuSimGL/Node.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim::GL {

class Body;

class BodyProto : public Ko::Class {
public:
    /// The prototype once at `mat` with `alpha`, in the solid, transparency
    /// and shadow passes (draw-mode bit 0x1; 0x100 adds the box lines).
    void render(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, float alpha);
    /// The highlight-on-top pass.
    void renderHL(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, float alpha);
    /// The outline mask.
    void renderHLMask(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat);
    /// Picks the prototype at `mat`; writes position, normal and mode into
    /// `hit` (the body drawer names itself).
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, const Matrix4x4T<double>& mat,
               Ko::Tesu::Kest::GL::Isect::Context& ctx, Isect::Hit& hit);
    /// Passed on to the object drawing's prototype drawer.
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive);
    const BBoxT<float>& getBBox() const;
    const PtrT<BodyProto>& getNext() const noexcept { return next_; }
    /// The wrapped drawer.
    const RefT<Ko::Tesu::Kest::GL::BodyProto>& getKestProto() const noexcept { return kestProto_; }
    /// The first body drawer of the prototype.
    const PtrT<Body>& getFirstBody() const noexcept { return bodyHead_; }
    bool isHighlighted() const noexcept { return hlBits_ != 0; }
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return (hlBits_ & Ko::Tesu::Kest::GL::getHLBit(mode)) != 0;
    }

protected:
    friend class Project;
    friend class Body;
    template <class, class>
    friend class Ko::Tesu::Sim::NodeListT;

    /// One user of `kestProto` from now on.
    BodyProto(Project& project, const RefT<Ko::Tesu::Kest::GL::DataClass>& kestProto);
    ~BodyProto() override;

    /// The body drawers' list of the prototype (links in the bodies).
    void linkBody(Body& body);
    void unlinkBody(Body& body);

private:
    using GPrims = Ko::Tesu::Kest::GL::BodyProto::GPrims;

    void renderGPrims(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, float alpha, unsigned mode,
                      GPrims& list);
    void renderBBoxGPrim(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat);
    void renderGPrimsHL(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, float alpha, unsigned mode,
                        GPrims& list);
    void renderBBoxGPrimHL(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat);
    void renderGPrimsHLMask(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat, unsigned mode,
                            GPrims& list);
    void renderBBoxGPrimHLMask(Ko::Tesu::Kest::GL::Context& ctx, const Matrix4x4T<double>& mat);
    /// Calls `f(mode, list)` for points, lines and triangles of every vertex
    /// type that has a vertex buffer.
    template <class F>
    void forEachList(F&& f);

    Project* glProject_; // cleared by the project's destructor
    RefT<Ko::Tesu::Kest::GL::BodyProto> kestProto_;
    PtrT<BodyProto> next_;
    PtrT<BodyProto> prev_;
    std::uint32_t hlBits_ = 0;
    PtrT<Body> bodyHead_;
    PtrT<Body> bodyTail_;
    const void* mapKey_ = nullptr; // the model prototype's address in the project's map
};

} // namespace Ko::Tesu::Sim::GL
