// Ko::Tesu::Kest::GL::Object: the drawer of a model object, drawn through
// the drawers of its child objects and its bodies.
//
// The container drawers (Object, LibEntry, Project) have no geometry of
// their own. Each keeps one child drawer per element of the model lists it
// follows, at the element's position, in step with the lists' replace
// signals; every child holds one GL use from it and its update signal is
// passed on as the container's own. A container asks its children in a
// fixed order, passes its highlight down through the context's
// inherited-highlight flag (given back afterwards), and picks in two phases:
// first the glyphs (drawn over the scene, last drawn first), and only when
// none was hit the solid geometry. A container highlighted in mode 0 hides
// everything below it from picks of other modes.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Object;
}

namespace Ko::Tesu::Kest::GL {

class Body;

class Object : public Class {
public:
    /// Made by the registry; fills the lists from the model's "children"
    /// and "bodies".
    Object(ClassMap& map, Kest::Object& model);
    ~Object() override;

    PtrT<Kest::Object> get() const;
    const std::vector<RefT<Object>>& getChildren() const { return children_; }
    const std::vector<RefT<Body>>& getBodies() const { return bodies_; }

    /// Modes 0 and 1; false for any other.
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1 (other modes change no bit); with `recursive` the
    /// children, then the bodies, whatever the mode. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// Children, then bodies (draw-mode bit 0x01).
    void render(Context& ctx) override;
    /// The same, inside this container's highlight.
    void renderHL(Context& ctx) override;
    void renderHLMask(Context& ctx) override;
    /// Children, then bodies (any of 0xFE).
    void renderHUD(Context& ctx) override;
    /// Children, then bodies (any of 0x9A).
    void renderHUDHL(Context& ctx) override;
    void renderHUDHLMask(Context& ctx) override;
    /// Glyphs (0x9A: bodies, then children, last first), then, when none
    /// was hit, solids (0x01: children, then bodies).
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The union of the bodies' and then the children's spheres.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Holds no GL object.
    void release() override;

private:
    std::vector<RefT<Object>> children_;
    std::vector<RefT<Body>> bodies_;
    std::uint32_t hlFlags_ = 0;
    Ko::Kest::ScopedConnection childrenConn_;
    Ko::Kest::ScopedConnection bodiesConn_;
    std::vector<Ko::Kest::ScopedConnection> childConns_;
    std::vector<Ko::Kest::ScopedConnection> bodyConns_;
};

} // namespace Ko::Tesu::Kest::GL
