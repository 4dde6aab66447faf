// A trace exporter plug-in whose entry makes no exporter.
#include <koTesuSim/trace/Exporter.h>

extern "C" Ko::Tesu::Sim::Trace::Exporter* koTesuSimTraceNew() { return nullptr; }
