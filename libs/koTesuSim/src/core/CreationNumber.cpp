// The creation numbers of the nodes: one counter for the whole process.
#include <koTesuSim/core/Node.h>

#include <atomic>

namespace Ko::Tesu::Sim {

std::uint64_t Node::newCreationNumber() noexcept {
    // Trace decoders and the simulation make nodes on different threads;
    // the order between threads is whatever the counter sees first.
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace Ko::Tesu::Sim
