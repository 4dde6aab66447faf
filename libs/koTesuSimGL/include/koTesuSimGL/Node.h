// Ko::Tesu::Sim::GL::Node: the base of every drawer of a simulation, the
// kinds of drawers and the pick record.
//
// A drawer shows one node of the viewer's project image and reads its states
// in place at every call; the GL project (Project.h) makes and drops the
// drawers so that they match the image's lists. All on the thread that owns
// the view's GL context.
#pragma once
#include <koMath3d/BSphere.h>
#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>
#include <koUtil/Class.h>

namespace Ko::Kest {
class Object;
}
namespace Ko::Tesu::Sim {
class Node;
}

namespace Ko::Tesu::Sim::GL {

class Node;
class Project;

/// The kinds of drawers; the sensor base has none of its own.
enum class ClassId : unsigned { Body = 0, Track = 1, Joint = 2, JointTrack = 3, SensorTrack = 4 };

namespace Isect {
/// The nearest hit of a pick.
struct Hit {
    Vector3T<double> pos;                                               //!< world position
    Vector3T<double> normal;                                            //!< world normal; zero on a glyph
    RefT<Node> node;                                                    //!< the drawer hit
    Ko::Tesu::Kest::GL::HLMode hlMode = Ko::Tesu::Kest::GL::HLModeNone; //!< the pick context's mode
};
} // namespace Isect

class Node : public Ko::Class {
public:
    virtual ClassId getClassId() const = 0;
    /// The passes (Render.h); the base draws nothing.
    virtual void render(Ko::Tesu::Kest::GL::Context& ctx);
    virtual void renderHL(Ko::Tesu::Kest::GL::Context& ctx);
    virtual void renderHLMask(Ko::Tesu::Kest::GL::Context& ctx);
    virtual void renderHUD(Ko::Tesu::Kest::GL::Context& ctx);
    virtual void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx);
    virtual void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx);
    /// The sphere around what the passes of the three draw modes (plain,
    /// highlight mode 1, highlight mode 0) would draw; the base's is empty.
    virtual BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                        unsigned drawModeHL0);
    /// Picks along `seg` in `frustum`: a hit overwrites `hit` and pulls
    /// segment and frustum in to it, so that later hits must be nearer.
    virtual void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
                       Isect::Hit& hit) = 0;
    /// Sets or clears the drawer's bit of `mode`.
    virtual void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive) = 0;
    /// Frees the drawer's own GL objects; it makes them again when drawn.
    virtual void release() = 0;

    /// The model object that the shown node was compiled from; may be empty.
    const RefT<Ko::Kest::Object>& getKestObject() const;
    /// The node of the project image shown.
    const RefT<Ko::Tesu::Sim::Node>& getSimNode() const noexcept { return simNode_; }
    /// The GL project that made the drawer; empty once it is gone.
    const PtrT<Project>& getGLProject() const noexcept { return glProject_; }

protected:
    Node(Project& project, Ko::Tesu::Sim::Node& node);
    ~Node() override;

    /// Records a hit of this drawer on the point `p` (no normal) and pulls
    /// segment and frustum in to it.
    void recordPointHit(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Hit& hit, const Vector3T<double>& p,
                        Ko::Tesu::Kest::GL::HLMode mode);

    PtrT<Project> glProject_;
    RefT<Ko::Tesu::Sim::Node> simNode_;
};

} // namespace Ko::Tesu::Sim::GL
