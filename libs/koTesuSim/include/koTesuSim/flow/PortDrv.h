// Port drivers: the links of the simulation with the world outside. They run
// at the start of every step, the master (which gives the step its time)
// first.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/project/NodeList.h>

#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {

/// A port driver, which links the simulation with the world outside; values
/// of type "portdrv" (28) point to it. The base has no states of its own and
/// does nothing in a step; a trace records every driver as one of this
/// class.
class PortDrv : public Node {
public:
    /// The compiler's driver, appended to the port drivers of `project`.
    PortDrv(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The trace decoder's driver.
    PortDrv(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    PortDrv(const PortDrv& source, ProjectImg& image, unsigned index);

    /// The next node of the project's list of its kind.
    const RefT<PortDrv>& getNext() const noexcept { return next_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    /// Takes over the step of `source`.
    void updateImg(const Node& source) override;
    /// Called by the manager once per step, with the step just begun, to
    /// write the driver's states; does nothing here. The master's driver runs
    /// before the step's time is set, every other one after it.
    virtual void exec(const Step& step);

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~PortDrv() override;

private:
    template <class, class>
    friend class NodeListT;

    RefT<PortDrv> next_;
    PtrT<PortDrv> prev_;
};

/// The port driver through which the user of a viewer drags bodies. A
/// viewer sets "drag", "body", "posTouch" and "vecDrag"; exec ends drags
/// that went stale.
class PortDrvUI : public PortDrv {
public:
    static const char* const StateBody;     //!< "body"
    static const char* const StateDrag;     //!< "drag"
    static const char* const StateOn;       //!< "on"
    static const char* const StatePosTouch; //!< "posTouch"
    static const char* const StateVecDrag;  //!< "vecDrag"

    /// Ordered by address: only ever searched.
    using Bodies = std::set<PtrT<Body>>;

    /// The compiler's driver; `canAll` lets every body be dragged, else
    /// only `bodies` (duplicates collapse).
    PortDrvUI(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool on,
              bool canAll, const std::vector<PtrT<Body>>& bodies);
    /// The image of `source` in `image` at `index`; its bodies are the
    /// images of those of `source` that have one there.
    PortDrvUI(const PortDrvUI& source, ProjectImg& image, unsigned index);

    /// Viewers offer dragging only while this is true.
    StateT<TypePrimT<TypeIdBool>>& getStateOn() noexcept { return stateOn_; }
    StateT<TypePrimT<TypeIdBool>>& getStateDrag() noexcept { return stateDrag_; }
    StateT<TypePrimT<TypeIdBody>>& getStateBody() noexcept { return stateBody_; }
    StateT<TypePrimT<TypeIdVec3>>& getStatePosTouch() noexcept { return statePosTouch_; }
    StateT<TypePrimT<TypeIdVec3>>& getStateVecDrag() noexcept { return stateVecDrag_; }

    /// Every body may be dragged.
    bool canAll() const noexcept { return canAll_; }
    /// The bodies that may be dragged unless canAll.
    const Bodies& getBodies() const noexcept { return bodies_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    /// Ends a drag while the driver is off or has no body, then releases the
    /// body of a step without a drag.
    void exec(const Step& step) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~PortDrvUI() override;

private:
    StateT<TypePrimT<TypeIdBool>> stateOn_;
    StateT<TypePrimT<TypeIdBool>> stateDrag_;
    StateT<TypePrimT<TypeIdBody>> stateBody_;
    StateT<TypePrimT<TypeIdVec3>> statePosTouch_;
    StateT<TypePrimT<TypeIdVec3>> stateVecDrag_;
    bool canAll_;
    Bodies bodies_;
};

/// The port driver that tells viewers which bodies and points to fit into
/// the view, and from where; the step never changes it.
class PortDrvZoomToFit : public PortDrv {
public:
    static const char* const StateBodies; //!< "bodies"
    static const char* const StateLOS;    //!< "los"
    static const char* const StateOn;     //!< "on"
    static const char* const StatePoints; //!< "points"
    static const char* const StateUp;     //!< "up"

    /// The compiler's driver.
    PortDrvZoomToFit(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool on,
                     const std::vector<PtrT<Body>>& bodies, const Vector3T<double>& los, const Vector3T<double>& up);
    /// The image of `source` in `image` at `index`.
    PortDrvZoomToFit(const PortDrvZoomToFit& source, ProjectImg& image, unsigned index);

    StateT<TypePrimT<TypeIdBool>>& getStateOn() noexcept { return stateOn_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateBodies() noexcept { return stateBodies_; }
    StateArrayT<TypePrimT<TypeIdVec3>>& getStatePoints() noexcept { return statePoints_; }
    /// The line-of-sight direction of the view.
    StateT<TypePrimT<TypeIdVec3>>& getStateLOS() noexcept { return stateLOS_; }
    StateT<TypePrimT<TypeIdVec3>>& getStateUp() noexcept { return stateUp_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    ~PortDrvZoomToFit() override;

private:
    StateT<TypePrimT<TypeIdBool>> stateOn_;
    StateArrayT<TypePrimT<TypeIdBody>> stateBodies_;
    StateArrayT<TypePrimT<TypeIdVec3>> statePoints_;
    StateT<TypePrimT<TypeIdVec3>> stateLOS_;
    StateT<TypePrimT<TypeIdVec3>> stateUp_;
};

} // namespace Ko::Tesu::Sim
