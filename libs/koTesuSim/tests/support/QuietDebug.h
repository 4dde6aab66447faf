// The library's debug stream caught in a string while a test runs, so that
// what the encoder and the writer report does not fill the test's output.
#pragma once

#include <koTesuSim/project/Modify.h>

#include <ostream>
#include <sstream>

namespace TestSupport {

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = Ko::Tesu::Sim::setDebugStream(&text);
    ~QuietDebug() { Ko::Tesu::Sim::setDebugStream(old); }
};

} // namespace TestSupport
