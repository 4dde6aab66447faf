// The plug-in's entry, found by the trace exporter registry.
#include <koTesuSimTraceUSD/Exporter.h>

extern "C" Ko::Tesu::Sim::Trace::Exporter* koTesuSimTraceNew() { return new Ko::Tesu::Sim::Trace::USD::Exporter(); }
