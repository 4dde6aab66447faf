// The operations of the material flow, each declared in flow/operations/.
#pragma once

#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/operations/Assembly.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/PickPlace.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koTesuSim/flow/operations/Sink.h>
#include <koTesuSim/flow/operations/Source.h>
#include <koTesuSim/flow/operations/Transfer.h>
