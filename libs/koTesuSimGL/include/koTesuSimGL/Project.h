// Ko::Tesu::Sim::GL::Project: the drawable mirror of a simulation project.
//
// For every body (role 2 or more), joint (role 2 or more) and track sensor
// of the project shown it keeps one drawer, in the project's list order; for
// every model prototype in use one shared prototype drawer; a map from
// simulation node to drawer; the highlight of the whole project; and the
// bodies that the active UI port drivers let the user drag.
//
// Threads. The simulation steps on a thread of its own; the mirror lives on
// the viewer's thread, the one with the view's GL context current, and
// shows only the viewer's private project image. Between frames the viewer
// refreshes that image from a shared one under the shared image's mutex
// (its only lock), then calls update, then draws, picks and drags without a
// lock: the private image does not change between refreshes. Drawers and
// pick hits hold nodes of that image only; nothing else of the simulation is
// reached from the viewer's thread.
//
// Ending. The host drops the drawers with the GL context current (set to an
// empty project, update, drop its hits and selections), then calls
// ClassMap::release, then destroys the registry. The stepping thread stops
// before the simulation goes. Shared model objects (body prototypes, the
// objects that nodes were compiled from) outlive the mirror and the
// registry. A drawer still held after the mirror is gone stays usable as a
// detached drawer.
#pragma once
#include <koMath3d/BSphere.h>
#include <koMath3d/Frustum.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuSim/project/NodeList.h>
#include <koTesuSimGL/Body.h>
#include <koTesuSimGL/BodyProto.h>
#include <koTesuSimGL/Joint.h>
#include <koTesuSimGL/Sensor.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
}
namespace Ko::Tesu::Kest::GL {
class ClassMap;
class Context;
namespace Isect {
class Context;
}
} // namespace Ko::Tesu::Kest::GL
namespace Ko::Tesu::Sim {
class Project;
class PortDrvUI;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GL {

class Project : public Ko::Class {
public:
    /// The drawers dropped (first) and made (second) by one update, in that
    /// order.
    using Changes = std::pair<std::vector<RefT<Node>>, std::vector<RefT<Node>>>;
    using BodyList = Ko::Tesu::Sim::NodeListT<Body, RefT<Body>>;
    using JointList = Ko::Tesu::Sim::NodeListT<Joint, RefT<Joint>>;
    using SensorList = Ko::Tesu::Sim::NodeListT<Sensor, RefT<Sensor>>;
    using ProtoList = Ko::Tesu::Sim::NodeListT<BodyProto, PtrT<BodyProto>>;

    /// An empty mirror on the drawer registry `classMap`, which must
    /// outlive it.
    explicit Project(Ko::Tesu::Kest::GL::ClassMap& classMap);
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;
    ~Project() override;

    const PtrT<Ko::Tesu::Sim::Project>& get() const noexcept { return project_; }
    /// Shows `project`. Another project than the one shown drops every
    /// drawer unreported; the next update makes those of the new one.
    void set(const RefT<Ko::Tesu::Sim::Project>& project);
    /// Brings the drawers in step with the project's lists (a missing
    /// project counts as empty), calls update on every kept body and joint
    /// drawer, and reads the UI port drivers. A drawer's error leaves the
    /// mirror as far as it got and reaches the caller.
    Changes update();
    /// The drawer of `node`; empty for none and for null.
    RefT<Node> find(const Ko::Tesu::Sim::Node* node) const;

    BodyList& getBodyList() noexcept { return bodyList_; }
    const BodyList& getBodyList() const noexcept { return bodyList_; }
    JointList& getJointList() noexcept { return jointList_; }
    const JointList& getJointList() const noexcept { return jointList_; }
    const SensorList& getSensorList() const noexcept { return sensorList_; }
    const ProtoList& getProtoList() const noexcept { return protoList_; }
    /// The number of prototype drawers in the map.
    std::size_t getNumProtos() const noexcept;
    /// The active UI port drivers found by the last update.
    const std::vector<PtrT<Ko::Tesu::Sim::PortDrvUI>>& getUIPortDrvs() const noexcept { return uiPortDrvs_; }
    /// The body drawers that a restricted driver lets the user drag, by
    /// address.
    const std::vector<PtrT<Body>>& getDragBodies() const noexcept { return dragBodies_; }
    bool isAnyCanAll() const noexcept { return anyCanAll_; }

    /// Polyline points that the track drawers may add beyond one per
    /// segment, all of them together: what a cell's tracks cost to draw
    /// stays bounded whatever their number, segments and angles.
    static constexpr std::size_t MaxTrackDetail = std::size_t(1) << 20;
    /// Takes up to `wanted` points of what is left of MaxTrackDetail and
    /// returns how many it grants.
    std::size_t takeTrackDetail(std::size_t wanted) noexcept;
    /// Gives back points that takeTrackDetail granted.
    void giveBackTrackDetail(std::size_t granted) noexcept;

    /// Whether the whole project is highlighted in `mode` (0 or 1 only).
    bool isHighlighted(Ko::Tesu::Kest::GL::HLMode mode) const noexcept {
        return mode <= Ko::Tesu::Kest::GL::HLModeHover && (hlFlags_ & (1u << mode)) != 0;
    }

    /// The project's share of the passes: each walks the lists whose kind
    /// the context's draw mode asks for. The highlight forms draw every
    /// drawer as highlighted while the whole project is.
    void render(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHL(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHLMask(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHUD(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHUDHL(Ko::Tesu::Kest::GL::Context& ctx);
    void renderHUDHLMask(Ko::Tesu::Kest::GL::Context& ctx);
    /// The union of the drawers' spheres for the three draw modes (plain,
    /// highlight mode 1, highlight mode 0); empty when none adds one.
    BSphereT<double> getBSphere(Ko::Tesu::Kest::GL::Context& ctx, unsigned drawMode, unsigned drawModeHL1,
                                unsigned drawModeHL0);
    /// Modes 0 and 1 set or clear the whole project's highlight; with
    /// `recursive` every drawer gets the call, whatever the mode.
    void setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool recursive);

    /// Picks along `seg` in `frustum`, both pulled in to each hit: sensors,
    /// joints, tracks and coordinate systems compete by distance; the
    /// geometry of bodies counts only when none of them was hit. While the
    /// whole project is highlighted in mode 0 only a mode-0 pick finds
    /// anything, and then every drawer counts.
    void isect(Segment3T<double>& seg, FrustumT<double>& frustum, Ko::Tesu::Kest::GL::Isect::Context& ctx,
               Isect::Hit& hit);
    /// Grabs the body whose geometry `seg` meets first, among those that the
    /// active UI port drivers let the user drag (every body while none is
    /// active), and tells each driver
    /// whether it takes the drag (its "drag", "body", "posTouch" and
    /// "vecDrag" written as overrides at their own steps). True when a body
    /// was grabbed, whether or not a driver took it. A miss leaves the touch
    /// position as it was.
    bool startDrag(Segment3T<double>& seg, FrustumT<double>& frustum);
    /// Writes the displacement from the touch position to the "vecDrag" of
    /// every active driver that has taken the drag; nothing once the body is
    /// gone.
    void drag(const Vector3T<double>& vecDrag);
    /// Lets go of the body and ends the drag of every active driver that
    /// has taken it.
    void stopDrag();
    bool isDrag() const;
    /// Where the last drag grabbed its body.
    const Vector3T<double>& getTouchPos() const noexcept { return touchPos_; }

protected:
    friend class Body;
    friend class BodyProto;
    friend class Joint;
    friend class Sensor;

    /// The shared prototype drawer of `proto`, made on first use; empty for
    /// an empty prototype or one whose drawer is no prototype drawer.
    RefT<BodyProto> makeGLBodyProto(const RefT<Ko::Tesu::Kest::BodyProto>& proto);

private:
    struct Maps;

    /// Walks one kind's simulation list with its drawer list.
    template <class GLX, class SimX, class Shown, class Make, class Update>
    void updateList(Ko::Tesu::Sim::NodeListT<GLX, RefT<GLX>>& list, SimX* first, Shown&& shown, Make&& make,
                    Update&& update, Changes& changes);
    /// Drops the drawer at `cursor` and returns its follower.
    template <class GLX>
    RefT<GLX> drop(Ko::Tesu::Sim::NodeListT<GLX, RefT<GLX>>& list, const RefT<GLX>& cursor, Changes& changes);
    void updatePortDrvs(Ko::Tesu::Sim::Project* project);
    /// The project's operation `op` over the lists whose groups of bits the
    /// draw mode has.
    void forEachNode(unsigned drawMode, unsigned bodyBits, unsigned jointBits, unsigned sensorBits,
                     void (Node::*op)(Ko::Tesu::Kest::GL::Context&), Ko::Tesu::Kest::GL::Context& ctx);
    void forEachNodeHL(unsigned bodyBits, unsigned jointBits, unsigned sensorBits,
                       void (Node::*op)(Ko::Tesu::Kest::GL::Context&), Ko::Tesu::Kest::GL::Context& ctx);

    Ko::Tesu::Kest::GL::ClassMap& classMap_;
    PtrT<Ko::Tesu::Sim::Project> project_;
    std::unique_ptr<Maps> maps_; // protoMap and nodeMap
    ProtoList protoList_;
    BodyList bodyList_;
    JointList jointList_;
    SensorList sensorList_;
    std::vector<PtrT<Ko::Tesu::Sim::PortDrvUI>> uiPortDrvs_;
    std::vector<PtrT<Ko::Tesu::Sim::PortDrvUI>> restrictedPortDrvs_;
    std::vector<Ko::Tesu::Sim::PortDrvUI*> restrictedScratch_; // the update's own, kept for its capacity
    bool anyCanAll_ = false;
    std::vector<PtrT<Body>> dragBodies_;
    PtrT<Ko::Class> dragBody_;
    Vector3T<double> touchPos_{0, 0, 0};
    std::uint32_t hlFlags_ = 0;
    std::size_t trackDetailLeft_ = MaxTrackDetail;
};

} // namespace Ko::Tesu::Sim::GL
