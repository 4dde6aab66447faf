// A second simulation plug-in in a directory of its own: loading after the
// first call must never reach it.
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuSim/manager/Manager.h>

using Ko::Tesu::Sim::Manager;

extern "C" void koTesuSimPlugInInit(Manager::CompileFuncs* funcs) {
    (*funcs)[&Ko::Tesu::Kest::PortDrvUI::classInfo] = Manager::CompileFunc();
}
