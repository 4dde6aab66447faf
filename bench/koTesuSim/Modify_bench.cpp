// Cost of applying one modification request in a project of 100 000 nodes
// beside building a std::unordered_set of the same node addresses, the least
// that a request needs to find its nodes among all of them (goal: within 1).
// The node lists keep an index of the node addresses as nodes come and go;
// the second benchmark makes and removes a node before each request.

#include "../Ratio.h"

#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <unordered_set>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;

constexpr unsigned NumNodes = 100000;

/// Swallows the request's "DEBUG: " lines.
struct NullBuf : std::streambuf {
    int overflow(int c) override { return c; }
};

void run(benchmark::State& state, bool changeNodes) {
    NullBuf nullBuf;
    std::ostream null(&nullBuf);
    std::ostream* previous = setDebugStream(&null);

    Manager manager(2);
    Project& project = manager.getProject();
    Ko::RefT<JointAttach> joint(new JointAttach(project, SrcRef(), "j", "j"));
    for (unsigned i = 0; i < NumNodes - 2; ++i) new Buffer(project, SrcRef(), "u", "u");
    Ko::RefT<Body> body(new Body(project, SrcRef(), "b", "b", RoleResource));
    const Project& nodes = project;
    std::vector<const void*> addresses;
    addresses.reserve(NumNodes);
    for (const Ko::RefT<Body>* n = &nodes.getBodies().getFirst(); *n; n = &(*n)->getNext())
        addresses.push_back(n->get());
    for (const Ko::RefT<Joint>* n = &nodes.getJoints().getFirst(); *n; n = &(*n)->getNext())
        addresses.push_back(n->get());
    for (const Ko::RefT<Buffer>* n = &nodes.getBufs().getFirst(); *n; n = &(*n)->getNext())
        addresses.push_back(n->get());

    bool mount = false;
    koBench::ratio(
        state,
        [&] {
            mount = !mount;
            if (changeNodes) project.removeBuf(Ko::RefT<Buffer>(new Buffer(project, SrcRef(), "x", "x")));
            project.add(Ko::RefT<Modify>(new ModifyAttach(joint.get(), body.get(), mount)));
            project.modify();
            benchmark::DoNotOptimize(joint->getStateLockMat1().getValue());
        },
        [&] {
            std::unordered_set<const void*> set(addresses.begin(), addresses.end());
            benchmark::DoNotOptimize(set.size());
        });
    setDebugStream(previous);
}

void BM_ModifyOneRequest_vs_HandleSet(benchmark::State& state) { run(state, false); }
void BM_ModifyAfterNodeChange_vs_HandleSet(benchmark::State& state) { run(state, true); }

} // namespace

BENCHMARK(BM_ModifyOneRequest_vs_HandleSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModifyAfterNodeChange_vs_HandleSet)->Unit(benchmark::kMicrosecond);
