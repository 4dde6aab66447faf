// Port drivers: the links of the simulation with the world outside.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A port driver, which links the simulation with the world outside; values of type "portdrv" (28) point to it.
class PortDrv : public Node {
public:
    /// The next node of the project's list of its kind.
    const RefT<PortDrv>& getNext() const noexcept { return next_; }

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    PortDrv(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    PortDrv(const PortDrv& source, ProjectImg& image, unsigned index);
    ~PortDrv() override;

private:
    template <class, class>
    friend class NodeListT;

    RefT<PortDrv> next_;
    PtrT<PortDrv> prev_;
};

/// The port driver through which a user drags bodies.
class PortDrvUI : public PortDrv {
public:
    static const char* const StateBody;     //!< "body"
    static const char* const StateDrag;     //!< "drag"
    static const char* const StateOn;       //!< "on"
    static const char* const StatePosTouch; //!< "posTouch"
    static const char* const StateVecDrag;  //!< "vecDrag"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    PortDrvUI(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~PortDrvUI() override;
};

/// The port driver that points the viewer at a set of bodies.
class PortDrvZoomToFit : public PortDrv {
public:
    static const char* const StateBodies; //!< "bodies"
    static const char* const StateLOS;    //!< "los"
    static const char* const StateOn;     //!< "on"
    static const char* const StatePoints; //!< "points"
    static const char* const StateUp;     //!< "up"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    PortDrvZoomToFit(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~PortDrvZoomToFit() override;
};

} // namespace Ko::Tesu::Sim
