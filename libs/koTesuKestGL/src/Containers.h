// What the container drawers (Object, LibEntry, Project) share: walking
// their lists, the two-phase pick and the scoped context state.
#pragma once

#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuKestGL/Isect.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::GL::detail {

/// `f` on every drawer of the list, first to last.
template <class D, class F>
void forEachDrawer(const std::vector<RefT<D>>& list, F&& f) {
    for (const RefT<D>& d : list)
        if (D* p = rawOf(d)) f(*p);
}

/// The render slot `slot` on every drawer of the lists, list by list,
/// first to last.
template <class... Lists>
void renderLists(Context& ctx, void (DataClass::*slot)(Context&), const Lists&... lists) {
    (forEachDrawer(lists, [&](DataClass& d) { (d.*slot)(ctx); }), ...);
}

/// setHighlight on every drawer of the lists, list by list.
template <class... Lists>
void setHighlightLists(HLMode mode, bool on, const Lists&... lists) {
    (forEachDrawer(lists, [&](DataClass& d) { d.setHighlight(mode, on, true); }), ...);
}

/// The union of the lists' spheres, list by list, under the same masks.
template <class... Lists>
void addSpheres(BSphereT<double>& result, Context& ctx, unsigned a, unsigned b, unsigned c, const Lists&... lists) {
    (forEachDrawer(lists, [&](DataClass& d) { result.add(d.getBSphere(ctx, a, b, c)); }), ...);
}

/// Picks with every drawer of the list, last to first (the reverse of
/// drawing); whether any hit. A hit does not end the walk.
template <class D>
bool isectBackward(const std::vector<RefT<D>>& list, Segment3T<double>& seg, FrustumT<double>& frustum,
                   Isect::Context& ctx, Isect::Hit& hit) {
    bool any = false;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (D* d = rawOf(*it); d && d->isect(seg, frustum, ctx, hit)) any = true;
    return any;
}

/// Picks with every drawer of the list, first to last; whether any hit.
template <class D>
bool isectForward(const std::vector<RefT<D>>& list, Segment3T<double>& seg, FrustumT<double>& frustum,
                  Isect::Context& ctx, Isect::Hit& hit) {
    bool any = false;
    for (const RefT<D>& ref : list)
        if (D* d = rawOf(ref); d && d->isect(seg, frustum, ctx, hit)) any = true;
    return any;
}

/// Gives the pick context back its draw mode at the end of the scope.
class ScopedDrawMode {
public:
    explicit ScopedDrawMode(Isect::Context& ctx) : ctx_(ctx), saved_(ctx.getDrawMode()) {}
    ScopedDrawMode(const ScopedDrawMode&) = delete;
    ScopedDrawMode& operator=(const ScopedDrawMode&) = delete;
    ~ScopedDrawMode() { ctx_.setDrawMode(saved_); }

private:
    Isect::Context& ctx_;
    unsigned saved_;
};

/// The container's pick: its mode-0 bit passed down (whatever the pick's
/// mode), nothing below a mode-0 highlight for picks of other modes, then
/// `glyphs` (given the incoming draw mode; it narrows the context's draw
/// mode per group) and, only when no glyph was hit, `solids` with the draw
/// mode narrowed to 0x01. Flag and draw mode are given back.
template <class Glyphs, class Solids>
bool isectContainer(Isect::Context& ctx, std::uint32_t hlFlags, Glyphs&& glyphs, Solids&& solids) {
    ScopedHighlight<Isect::Context> scope(ctx, (hlFlags & 1) != 0);
    if (ctx.isHighlight() && ctx.getHLMode() != HLModeSel) return false;
    ScopedDrawMode restore(ctx);
    const unsigned drawMode = ctx.getDrawMode();
    // A glyph is drawn over the scene without depth test: where one is hit,
    // it is what the user sees.
    if (glyphs(drawMode)) return true;
    ctx.setDrawMode(drawMode & 0x01);
    return (drawMode & 0x01) && solids();
}

/// One group of the glyph phase: the draw mode narrowed to `mask`, the
/// list asked last to first when anything is left.
template <class D>
bool isectGroup(const std::vector<RefT<D>>& list, unsigned drawMode, unsigned mask, Segment3T<double>& seg,
                FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) {
    ctx.setDrawMode(drawMode & mask);
    return (drawMode & mask) && isectBackward(list, seg, frustum, ctx, hit);
}

/// Sets or clears the bit of mode 0 or 1.
inline std::uint32_t setHLBit01(std::uint32_t bits, HLMode mode, bool on) {
    return on ? bits | getHLBit01(mode) : bits & ~getHLBit01(mode);
}

} // namespace Ko::Tesu::Kest::GL::detail
