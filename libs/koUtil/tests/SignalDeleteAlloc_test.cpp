// An object's deletion must not allocate: its delete signal is emitted from
// the destructor, where running out of memory cannot be reported and ends
// the program. Whatever the signal's one slot does during that call, the
// emission must make nothing.
#include <koTest/CountedNew.h>
#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Watched : Ko::Class {};

/// What the slot does in its call, given the object's delete signal and the
/// slot's own handle.
using Action = std::function<void(Ko::SignalT<Ko::SigVoidData>& sig, Ko::Signal::Connection& self, int depth)>;

TEST(SignalDeleteAlloc, ALoneDeleteSlotMakesNothingWhateverItDoesInItsCall) {
    struct Case {
        const char* name;
        Action action;
        std::vector<int> depths;
    };
    const Case cases[] = {
        {"emits the signal again",
         [](auto& sig, auto&, int depth) {
             if (depth == 1) sig.emit(Ko::SigVoidData());
         },
         {1, 2}},
        {"disconnects itself", [](auto&, auto& self, int) { self.disconnect(); }, {1}},
        {"disconnects itself, then emits again",
         [](auto& sig, auto& self, int depth) {
             if (depth != 1) return;
             self.disconnect();
             sig.emit(Ko::SigVoidData());
         },
         {1}},
        {"emits again, the inner call disconnects",
         [](auto& sig, auto& self, int depth) {
             if (depth == 1)
                 sig.emit(Ko::SigVoidData());
             else
                 self.disconnect();
         },
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ko::RefT<Watched> obj(new Watched);
        struct Call {
            Ko::SignalT<Ko::SigVoidData>* sig;
            const Action* action;
            Ko::Signal::Connection self;
            std::vector<int> depths;
            int depth = 0;
        } call{&obj->sigDelete, &c.action, {}, {}, 0};
        call.depths.reserve(8);
        // One pointer, as the watches of lists and fields hold.
        call.self = obj->sigDelete.connect([&call](const Ko::SigVoidData&) {
            call.depths.push_back(++call.depth);
            (*call.action)(*call.sig, call.self, call.depth);
            --call.depth;
        });
        EXPECT_EQ(KoTest::peakBytesOf([&] { obj.reset(); }), 0u);
        EXPECT_EQ(call.depths, c.depths);
        EXPECT_FALSE(call.self.isConnected());
    }
}

} // namespace
