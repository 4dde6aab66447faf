// Ko::Tesu::Kest::GL::LibEntry: the drawer of a library entry, drawn
// through the drawers of its resource and product objects, with a green
// grip at its touch point.
//
// The touch point is a field "touchpoint" of 16 doubles (a row-major matrix)
// that is added to and taken from the entry at run time; the drawer follows
// it (adding, changing and removing it each emit sigUpdate) and reads it
// afresh at every glyph pass. Besides the registry, the editing tools make
// entry drawers of their own as drag previews. Object.h describes what the
// container drawers share.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest {
class LibEntry;
}

namespace Ko::Tesu::Kest::GL {

class Object;

class LibEntry : public DataClass {
public:
    /// Fills the lists from the entry's "resources" and "products" and
    /// follows its touch point.
    LibEntry(ClassMap& map, Kest::LibEntry& model);
    ~LibEntry() override;

    PtrT<Kest::LibEntry> get() const;
    const std::vector<RefT<Object>>& getResources() const { return resources_; }
    const std::vector<RefT<Object>>& getProducts() const { return products_; }

    /// Modes 0 and 1; false for any other.
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1; with `recursive` the resources, then the products.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// Resources, then products (0x01).
    void render(Context& ctx) override;
    void renderHL(Context& ctx) override;
    void renderHLMask(Context& ctx) override;
    /// Resources, products (any of 0xFE), then the touch point's grip.
    void renderHUD(Context& ctx) override;
    /// Resources, then products (any of 0x9A).
    void renderHUDHL(Context& ctx) override;
    void renderHUDHLMask(Context& ctx) override;
    /// Glyphs (0x9A: products, then resources, last first), then solids
    /// (0x01: resources, then products).
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The union of the resources' and then the products' spheres.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Holds no GL object.
    void release() override;

private:
    /// Follows the touch-point field at `index` of the entry's fields when
    /// it is one.
    void onFieldAdded(std::uint64_t index);

    std::vector<RefT<Object>> resources_;
    std::vector<RefT<Object>> products_;
    std::uint32_t hlFlags_ = 0;
    Ko::Kest::ScopedConnection resourcesConn_;
    Ko::Kest::ScopedConnection productsConn_;
    Ko::Kest::ScopedConnection addFieldConn_;
    Ko::Kest::ScopedConnection removeFieldConn_;
    Ko::Kest::ScopedConnection touchpointConn_;
    std::vector<Ko::Kest::ScopedConnection> resourceConns_;
    std::vector<Ko::Kest::ScopedConnection> productConns_;
};

} // namespace Ko::Tesu::Kest::GL
