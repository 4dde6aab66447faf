// Ko::Tesu::Kest::GL::Body: the drawer of a model body.
//
// It keeps a copy of the body's placement and its highlight bits, combines
// the model's visibility with a switch of its own, and hands placement,
// alpha, visibility and highlight to the prototype drawer, which draws and
// picks the body's geometry by walking the bodies of its prototype.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKestGL/DataClass.h>

namespace Ko::Tesu::Kest {
class Body;
}

namespace Ko::Tesu::Kest::GL {

class Body : public Class {
public:
    /// Made by the registry.
    Body(ClassMap& map, Kest::Body& model);
    ~Body() override;

    PtrT<Kest::Body> get() const;
    /// The model's placement ("mat"), kept up to date.
    const Matrix4x4T<double>& getMat() const { return mat_; }
    /// The drawer's own switch is on, the model body exists and is visible.
    bool isVisible() const;
    /// The drawer's own switch; emits the update signal.
    void setVisible(bool visible);
    /// The model's alpha; 0 without a model body.
    float getAlpha() const;

    bool isHighlighted() const { return hlFlags_ != 0; }
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit(mode)) != 0; }
    /// Bit (mode modulo 32); emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    /// The model body's bounding sphere in world coordinates; empty without
    /// a model body or geometry.
    BSphereT<double> getBSphere() const;
    using DataClass::getBSphere;

    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Holds no GL object.
    void release() override;

private:
    Matrix4x4T<double> mat_;
    std::uint32_t hlFlags_ = 0;
    bool ownVisible_ = true;
    Ko::Kest::ScopedConnection matConn_;
};

} // namespace Ko::Tesu::Kest::GL
