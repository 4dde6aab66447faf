// A simulation plug-in for the loader's test: it compiles every model port
// driver to a small driver of its own, whose state "t" follows the step.
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

namespace {

using namespace Ko::Tesu::Sim;

class PlugInDrv final : public PortDrv {
public:
    explicit PlugInDrv(Project& project) : PortDrv(project, SrcRef(), "plugIn", "plugIn"), t(*this, "t", true, 0.0) {}

    void exec(const Step& step) override { t.set(step, 0.05 * step.get()); }
    Ko::RefT<Node> cloneImg(ProjectImg&, unsigned) override { return Ko::RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }

    StateT<TypePrimT<TypeIdDouble>> t;
};

} // namespace

extern "C" void koTesuSimPlugInInit(Manager::CompileFuncs* funcs) {
    (*funcs)[&Ko::Tesu::Kest::PortDrv::classInfo] = [](Manager& manager, Ko::Tesu::Kest::Class&, Ko::ErrorManager&,
                                                       Ko::Progress&) -> Ko::RefT<Class> {
        return Ko::RefT<Class>(new PlugInDrv(manager.getProject()));
    };
}
