// Controllers: the nodes that drive joints and tracks.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

class Object;

/// "Controllers still report changes after %1 walks!": the controller pass
/// gave up; the error's source is the first controller that still reported
/// a change in the last walk.
extern const char* const _ErrorCtrlPassEndless_1;

/// A controller node; values of type "ctrl" (30) point to it.
class Ctrl : public Node {
public:
    /// The next node of the project's list of its kind.
    const RefT<Ctrl>& getNext() const noexcept { return next_; }

    static const char* const StateObject; //!< "object"

    /// Handler-guard bit of the flags word: set while onObjectSigSet runs.
    static constexpr std::uint32_t GuardObject = 1u << 0;

    /// The object the controller belongs to; kept in step with the
    /// object's "ctrls".
    StateT<TypePrimT<TypeIdObject>>& getStateObject() noexcept { return stateObject_; }

    TypeId getTypeId() const override;

    /// One call of the controller's work within the controller pass, which
    /// calls every controller again while any call returns true: true when
    /// this call changed something that a controller may act on within the
    /// same step. Every controller returns false once it has nothing left to
    /// do in the step.
    virtual bool exec() = 0;

    /// How many controllers ahead the controller pass asks for what they
    /// will read (prefetchExec), one stage at each place.
    static constexpr unsigned PrefetchStages = 8;
    /// Brings into the caches, without reading anything that an earlier stage
    /// did not fetch and without changing anything, what exec of this
    /// controller will read first: the controller pass asks each controller
    /// ahead of the one it runs for stage 0 (PrefetchStages places ahead,
    /// after fetching the controller's own first lines) up to stage
    /// PrefetchStages − 1 (the next one), so that the misses of several
    /// controllers overlap. The controller's own walks fetch from some
    /// elements ahead, so only their first ones are asked for here. Asks for
    /// nothing by default.
    virtual void prefetchExec(unsigned stage) const noexcept;

    /// The result of one speed step.
    struct Motion {
        double a = 0; //!< the acceleration within the step
        double v = 0; //!< the new speed
        double s = 0; //!< the distance covered within the step
    };
    /// Moves the speed `v` towards `vMax` with at most |`aMax`| within a step
    /// of `dt` seconds; false, and no motion, when `dt` is not above 0 (a
    /// master time running backwards moves nothing backwards).
    static bool speedStep(double v, double vMax, double aMax, double dt, Motion& motion) noexcept;
    /// The length of the manager's step in seconds.
    double getStepLength() const noexcept;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The compiler's controller, appended to the controllers of `project`.
    Ctrl(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The trace decoder's controller: no handlers.
    Ctrl(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Ctrl(const Ctrl& source, ProjectImg& image, unsigned index);
    ~Ctrl() override;

    const Step& currentStep() const noexcept;

private:
    template <class, class>
    friend class NodeListT;

    StateT<TypePrimT<TypeIdObject>> stateObject_;

    void init();
    void onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data);

    RefT<Ctrl> next_;
    PtrT<Ctrl> prev_;
};

} // namespace Ko::Tesu::Sim
