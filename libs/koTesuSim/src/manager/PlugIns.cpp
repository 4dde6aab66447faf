// Simulation plug-ins: loaded once per process, they add compile functions
// for model classes that the built-in compiler does not know.
#include <koTesuSim/core/Class.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/PlugIn.h>

#include <mutex>

extern "C" {
/// The entry that every simulation plug-in exports.
using KoTesuSimPlugInInit = void (*)(Ko::Tesu::Sim::Manager::CompileFuncs*);
}

namespace Ko::Tesu::Sim {

Manager::CompileFuncs Manager::_tblCompileFuncs;

void Manager::loadPlugIns(const std::string& dir) {
    static std::once_flag loaded;
    std::call_once(loaded, [&dir] {
        for (PlugInEntry entry : Ko::loadPlugIns(dir, "koTesuSimPlugIn", "koTesuSimPlugInInit"))
            reinterpret_cast<KoTesuSimPlugInInit>(entry)(&_tblCompileFuncs);
    });
}

} // namespace Ko::Tesu::Sim
