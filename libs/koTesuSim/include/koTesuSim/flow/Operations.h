// The operations that move products between buffers.
#pragma once

#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/flow/operations/Sink.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/flow/operations/Transfer.h>

#include <string>

namespace Ko::Tesu::Sim {

/// Moves a product and writes a state of it on the way.
class SetValue : public CondOp {
public:
    static const char* const StatePedantic; //!< "pedantic"
    static const char* const StateState;    //!< "state"
    static const char* const StateValue;    //!< "value"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SetValue(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SetValue() override;
};

} // namespace Ko::Tesu::Sim
