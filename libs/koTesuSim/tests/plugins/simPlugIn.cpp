// A simulation plug-in for the loader's and the compiler's tests: it
// compiles every model port driver to a small driver of its own, whose state
// "t" follows the step, as does one double state per entry of the model
// driver's "inputPorts", named after the port.
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using DoubleState = StateT<TypePrimT<TypeIdDouble>>;

class PlugInDrv final : public PortDrv {
public:
    PlugInDrv(Project& project, Ko::Tesu::Kest::PortDrv& model)
        : PortDrv(project, SrcRef(), "plugIn", "plugIn"), t(*this, "t", true, 0.0) {
        const auto* ports =
            model.findField<Ko::Tesu::Kest::MFieldRefDblLink>(Ko::Tesu::Kest::PortDrv::FieldInputPorts).get();
        for (std::uint64_t i = 0; ports && i < ports->getNum(); ++i)
            if (const auto* port = dynamic_cast<const Ko::Tesu::Kest::InPort*>(ports->get(i).get()))
                // A heap state belongs to its node and keeps its own name.
                ports_.push_back(new DoubleState(*this, port->name.get().c_str(), false, 0.0));
    }

    void exec(const Step& step) override {
        const double value = 0.05 * step.get();
        t.set(step, value);
        for (DoubleState* port : ports_) port->set(step, value);
    }
    Ko::RefT<Node> cloneImg(ProjectImg&, unsigned) override { return Ko::RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }

    DoubleState t;

private:
    std::vector<DoubleState*> ports_;
};

} // namespace

extern "C" void koTesuSimPlugInInit(Manager::CompileFuncs* funcs) {
    (*funcs)[&Ko::Tesu::Kest::PortDrv::classInfo] = [](Manager& manager, Ko::Tesu::Kest::Class& object,
                                                       Ko::ErrorManager&, Ko::Progress&) -> Ko::RefT<Class> {
        auto* model = dynamic_cast<Ko::Tesu::Kest::PortDrv*>(&object);
        if (!model) return Ko::RefT<Class>();
        return Ko::RefT<Class>(new PlugInDrv(manager.getProject(), *model));
    };
}
