// Ko::Tesu::Kest::GL::DataClass: the base of every drawer, and the
// highlight modes that drawers keep.
//
// A drawer stands for one model object (or, like the editor grid, for none)
// in the drawer registry of a view (ClassMap). It owns the OpenGL objects of
// its picture, follows the model object's signals, draws in the render
// passes (render, the highlight passes and the HUD passes, each reading the
// pass state of the render context), answers pick rays (isect) and sizes the
// shadow map (getBSphere). It emits sigUpdate whenever what it draws
// changes.
//
// Ownership: users hold drawers by owning references (views, parent
// drawers, pick results); the registry holds only weak pointers, and keeps a
// drawer that made OpenGL objects alive until ClassMap::release finds no GL
// user left (getNumGLRefs 0) and frees them through release. A released
// drawer makes its OpenGL objects again at its next draw. Everything runs on
// the thread that owns the view's GL context.
#pragma once

#include <koMath3d/BSphere.h>
#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <cstdint>

namespace Ko::Tesu::Kest {
class DataClass;
class Class;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GL {

class ClassMap;
class Context;
namespace Isect {
class Context;
struct Hit;
} // namespace Isect

/// Highlight mode: 0 outlined (the selection), 1 outlined and drawn on top
/// (the hover). Passes and picks without a mode use all bits set, which
/// taken modulo 32 names bit 31, a bit that no drawer sets.
enum HLMode : std::uint32_t {
    HLModeSel = 0,
    HLModeHover = 1,
    HLModeNone = 0xFFFFFFFFu,
};

/// The highlight bit of a mode: bit (mode modulo 32).
constexpr std::uint32_t getHLBit(HLMode mode) { return 1u << (mode & 31u); }
/// The bit of a mode among the two bits that most drawers keep (0 and 1);
/// 0 for any other mode.
constexpr std::uint32_t getHLBit01(HLMode mode) { return mode <= HLModeHover ? 1u << mode : 0u; }

/// Sets a context's inherited-highlight flag to (flag or `own`) for its
/// scope and gives the flag back its value afterwards, also when an
/// exception passes. Works on the render and the pick context.
/// The drawer a reference holds, read without the checked cast of
/// RefT::get (the reference holds only objects of its class).
template <class D>
D* rawOf(const RefT<D>& ref) noexcept {
    return static_cast<D*>(ref.getClass());
}

template <class C>
class ScopedHighlight {
public:
    ScopedHighlight(C& context, bool own) : context_(context), saved_(context.isHighlight()) {
        context.setHighlight(saved_ || own);
    }
    ScopedHighlight(const ScopedHighlight&) = delete;
    ScopedHighlight& operator=(const ScopedHighlight&) = delete;
    ~ScopedHighlight() { context_.setHighlight(saved_); }

private:
    C& context_;
    bool saved_;
};

class DataClass : public Ko::Class {
public:
    ~DataClass() override;

    /// Sets (on) or clears the drawer's bit of `mode`; with `recursive` the
    /// same call goes on to the child drawers it draws. Emits nothing.
    virtual void setHighlight(HLMode mode, bool on, bool recursive) = 0;
    /// Draws in a solid or shadow-map pass. The base draws nothing.
    virtual void render(Context& ctx);
    /// Draws highlighted geometry on top (mode 1).
    virtual void renderHL(Context& ctx);
    /// Draws the highlight mask of solid geometry.
    virtual void renderHLMask(Context& ctx);
    /// Draws glyphs (lines, coordinate systems, grips).
    virtual void renderHUD(Context& ctx);
    /// Draws the glyphs of highlighted drawers.
    virtual void renderHUDHL(Context& ctx);
    /// Draws the highlight mask of glyphs.
    virtual void renderHUDHLMask(Context& ctx);
    /// Picks along `seg` inside `frustum` (Isect.h gives the contract): a
    /// hit overwrites `hit` and pulls segment and frustum in to it. True
    /// when this drawer or one of its children wrote a hit.
    virtual bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) = 0;
    /// The sphere around what the drawer would draw under the normal draw
    /// mode and those of highlight modes 1 and 0; empty when nothing. The
    /// base returns an empty sphere.
    virtual BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0);
    /// Deletes every OpenGL object of the drawer (the GL context current);
    /// the drawer stays usable and makes them again when drawn. May run
    /// repeatedly.
    virtual void release() = 0;

    /// The model object; empty for drawers without one and once it is gone.
    PtrT<Kest::DataClass> get() const { return model_; }
    /// The same without taking a pointer or reference (which locks the
    /// object): for the hot paths of the drawing thread, on which the model
    /// object cannot go while the call runs.
    Kest::DataClass* getModel() const noexcept { return model_.getClass() ? modelRaw_ : nullptr; }
    ClassMap& getMap() const { return map_; }

    /// The GL user count: raised by whoever starts drawing the drawer (a
    /// view, a parent drawer), lowered when it stops. The registry releases
    /// only drawers whose count is 0.
    void incGLRef() { ++numGLRefs_; }
    void decGLRef() { --numGLRefs_; }
    std::uint32_t getNumGLRefs() const { return numGLRefs_; }

    /// Emitted whenever what the drawer draws changes.
    SignalT<SigVoidData> sigUpdate;

protected:
    DataClass(ClassMap& map, Kest::DataClass& model);
    /// A drawer without a model object.
    explicit DataClass(ClassMap& map);

    /// Puts the drawer into its registry's release set (once).
    void regRelease();
    /// The OpenGL functions of the same names, followed by regRelease.
    void glGenVertexArrays(int n, unsigned* names);
    void glGenBuffers(int n, unsigned* names);
    void glGenTextures(int n, unsigned* names);

    /// Emits sigUpdate with empty data.
    void emitUpdate() { sigUpdate.emit(SigVoidData()); }

private:
    ClassMap& map_;
    std::uint32_t numGLRefs_ = 0;
    PtrT<Kest::DataClass> model_;
    /// The model's address, valid while model_ is not empty: read without
    /// the cast that reading model_ makes.
    Kest::DataClass* modelRaw_ = nullptr;
};

/// The drawer of a model object derived from the model's Class.
class Class : public DataClass {
public:
    ~Class() override;

    /// The model object; empty once it is gone.
    PtrT<Kest::Class> get() const;

protected:
    Class(ClassMap& map, Kest::Class& model);
};

} // namespace Ko::Tesu::Kest::GL
