// Picking: the pick context, the hit record and the prototype's local ray.
//
// Every drawer's isect follows one contract. It takes part only when the
// context's draw mode has a bit of its category; while it tests itself and
// its children it ORs its own highlight bit for the context's mode into the
// context's inherited-highlight flag (ScopedHighlight); it skips itself when
// the context's filter rejects it; it respects the population of the
// context's mode (HLModeNone: what is shown; 0: only what is highlighted in
// mode 0, by its own bit or inside a highlighted drawer). Each hit
// overwrites the hit record and then pulls the frustum's far plane and the
// segment's end in to the hit (Ko::clip, koMath3d/Frustum.h), so later
// candidates must be nearer: after a caller has run isect over all its
// drawers with one segment, frustum, context and hit, the hit is the nearest
// and the results tell whether there was any. Picking calls no GL.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

#include <cstdint>
#include <functional>

namespace Ko::Tesu::Kest::GL::Isect {

/// Flags of a pick; stored only (callers pass 0).
enum Flags : std::uint32_t { FlagsNone = 0 };

class Context {
public:
    /// Decides whether a drawer may be hit; an empty filter accepts every
    /// drawer.
    using Filter = std::function<bool(GL::DataClass&)>;

    /// `hlMode` is the population picked, `drawMode` the draw-mode bits of
    /// the categories that take part (Context.h lists them). The
    /// inherited-highlight flag starts cleared.
    Context(HLMode hlMode, unsigned drawMode, Flags flags = FlagsNone, Filter filter = Filter());

    HLMode getHLMode() const { return hlMode_; }
    unsigned getDrawMode() const { return drawMode_; }
    /// Container drawers narrow the draw mode for their children and put it
    /// back.
    void setDrawMode(unsigned drawMode) { drawMode_ = drawMode; }
    Flags getFlags() const { return flags_; }
    /// Set while the drawer being tested lies inside a drawer highlighted in
    /// the context's mode.
    bool isHighlight() const { return isHighlight_; }
    void setHighlight(bool on) { isHighlight_ = on; }
    /// The filter's answer for the drawer; true without a filter.
    bool check(GL::DataClass& drawer) const { return !filter_ || filter_(drawer); }

private:
    HLMode hlMode_;
    unsigned drawMode_;
    Flags flags_;
    Filter filter_;
    bool isHighlight_ = false;
};

/// The nearest hit found so far.
struct Hit {
    Vector3T<double> pos;          //!< in world coordinates
    Vector3T<double> normal;       //!< unit surface normal in world coordinates; zero without a surface
    RefT<GL::DataClass> dataClass; //!< the drawer hit
    HLMode hlMode = HLModeNone;    //!< the pick context's mode at the hit
};

/// A pick ray in a body prototype's own coordinates. A triangle hit at
/// distance t shortens the length to t.
struct Seg {
    Vector3T<double> start;
    Vector3T<double> dir; //!< unit direction (unchanged when shorter than 1e-10)
    double length = 0;
};

} // namespace Ko::Tesu::Kest::GL::Isect
