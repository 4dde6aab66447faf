// The resident type instances made by threads that ask at the same time.
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypePrimT.h>

#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

constexpr unsigned NumThreads = 8;

// Every process-wide type instance as one thread sees it.
using Seen = std::array<const Type*, 2 * NumTypePrim>;

template <unsigned... N>
Seen askAll(std::integer_sequence<unsigned, N...>) {
    return {TypePrimT<N>::get()..., TypeArrayT<TypePrimT<N>>::get()...};
}

// Runs in a process of its own (one test per program), so no instance
// exists before the threads ask.
TEST(TypeInstances, ThreadsStartedTogetherGetOneObjectEach) {
    std::latch start(NumThreads);
    std::vector<Seen> seen(NumThreads);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < NumThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            seen[t] = askAll(std::make_integer_sequence<unsigned, NumTypePrim>());
        });
    for (std::thread& t : threads) t.join();
    for (unsigned t = 1; t < NumThreads; ++t) EXPECT_EQ(seen[0], seen[t]) << t;
    for (unsigned id = 0; id < NumTypePrim; ++id) {
        EXPECT_EQ(TypeId(id), seen[0][id]->getId());
        EXPECT_EQ(seen[0][id], static_cast<const TypeArray*>(seen[0][NumTypePrim + id])->getElemType().get());
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
