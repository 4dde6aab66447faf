// The set-value controller: it copies its "value" into a named state of
// every node of its list, once per step.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Ctrls.h>

#include "support/FlowCell.h"

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using Dbl = StateT<TypePrimT<TypeIdDouble>>;
using DblArray = StateArrayT<TypePrimT<TypeIdDouble>>;

// Checks a controller that writes its own "value" into a state, found by name, on each node of a
// list. The constructor gives A and B a double, a float and a double array as targets, and ctrl()
// builds a controller whose list has a null node between the two. A test then opens a step with
// incStep(), calls exec() and reads the targets back through d() and ds(). B being written
// therefore also shows that the null node was passed over.
struct CtrlSetValues : TestSupport::FlowCell {
    KoTest::Sink sink;
    RefT<Body> a = body("A"), b = body("B");

    CtrlSetValues() {
        for (const RefT<Body>& n : {a, b}) {
            newState(SrcRef(), *n, "d", false, TypeIdDouble, RefT<Expr>(), sink.errors);
            newState(SrcRef(), *n, "f", false, TypeIdFloat, RefT<Expr>(), sink.errors);
            newStateArray(SrcRef(), *n, "ds", false, TypeIdDouble, RefT<Expr>(), sink.errors);
        }
    }
    /// A controller writing "value" of `type` (an array when `array`) into
    /// `state` of A, a null node and B; "value" holds 2.5 or {1, 2}.
    RefT<CtrlSetValue> ctrl(const std::string& state, TypeId type = TypeIdDouble, bool pedantic = false,
                            bool array = false, bool withValue = true) {
        // The source reference carries the name "sv", which comes back as the field of an error
        // raised by exec().
        RefT<CtrlSetValue> c(new CtrlSetValue(project, SrcRef(RefT<Ko::Kest::Object>(), "sv"), "sv", "sv",
                                              {PtrT<Node>(a), PtrT<Node>(), PtrT<Node>(b)}, state, type, pedantic,
                                              array));
        if (!withValue) return c;
        if (array) {
            RefT<State> v =
                newStateArray(SrcRef(), *c, CtrlSetValue::StateValue, false, type, RefT<Expr>(), sink.errors);
            // The cast is unchecked and only fits TypeIdDouble, the type passed by each test here.
            static_cast<DblArray&>(*v).set(Step(), {1, 2});
        } else {
            RefT<State> v = newState(SrcRef(), *c, CtrlSetValue::StateValue, false, type, RefT<Expr>(), sink.errors);
            if (type == TypeIdDouble) static_cast<Dbl&>(*v).set(Step(), 2.5);
        }
        return c;
    }
    // Neither accessor checks the type, so they rely on the states made in the constructor. An
    // unknown name makes at() throw.
    static Dbl& d(Body& n) { return static_cast<Dbl&>(*n.getStates().at("d")); }
    static DblArray& ds(Body& n) { return static_cast<DblArray&>(*n.getStates().at("ds")); }
};

TEST_F(CtrlSetValues, WritesEveryNodeOncePerStep) {
    // Pedantic on purpose: even then the null node in the list is no error.
    RefT<CtrlSetValue> c = ctrl("d", TypeIdDouble, true);
    manager.incStep();
    EXPECT_FALSE(c->exec());
    EXPECT_EQ(2.5, d(*a).getValue());
    EXPECT_EQ(2.5, d(*b).getValue());
    // Later walks of the step write nothing.
    d(*a).set(Step(), 1);
    EXPECT_FALSE(c->exec());
    EXPECT_EQ(1, d(*a).getValue());
    // The value a target already holds emits nothing.
    unsigned sets = 0;
    Ko::Signal::Connection watch = d(*b).sigSet.connect([&](const auto&) { ++sets; });
    // At this point A holds 1 and B already 2.5. The new step writes A back to 2.5, and B's signal
    // must stay silent because nothing would change there.
    manager.incStep();
    c->exec();
    watch.disconnect();
    EXPECT_EQ(0u, sets);
    EXPECT_EQ(2.5, d(*a).getValue());

    RefT<CtrlSetValue> arrays = ctrl("ds", TypeIdDouble, true, true);
    manager.incStep();
    arrays->exec();
    EXPECT_EQ((std::vector<double>{1, 2}), ds(*b).getValues());
}

TEST_F(CtrlSetValues, WithoutValueNothingIsWritten) {
    RefT<CtrlSetValue> c = ctrl("d", TypeIdDouble, true, false, false);
    manager.incStep();
    // A missing "value" is no error, not even for a pedantic controller. The targets keep their
    // initial 0.
    EXPECT_FALSE(c->exec());
    EXPECT_EQ(0, d(*a).getValue());
}

TEST_F(CtrlSetValues, MissingOrMistypedTargetsAreSkippedOrRefused) {
    struct Case {
        const char* what;
        std::string state;
        bool array;
        std::string error;
    };
    // A scalar state that is to receive an array is reported as not found, and not as a type
    // mismatch like the float.
    const Case cases[] = {
        {"missing", "nope", false, "State 'nope' not found!"},
        {"float target", "f", false, "Type mismatch!\n(Type double not accepted.)"},
        {"scalar target of an array", "d", true, "State 'd' not found!"},
    };
    for (const Case& c : cases) {
        // The same target is tried both ways: a pedantic controller raises the error, the other
        // skips the node silently. In neither case may anything reach "d".
        for (bool pedantic : {false, true}) {
            RefT<CtrlSetValue> ctrl_ = ctrl(c.state, TypeIdDouble, pedantic, c.array);
            manager.incStep();
            std::string field;
            // The text and the field are both empty when exec() raises nothing, which is what the
            // cases that are not pedantic expect.
            EXPECT_EQ(pedantic ? c.error : std::string(), TestSupport::errorText([&] { ctrl_->exec(); }, &field))
                << c.what;
            EXPECT_EQ(pedantic ? "sv" : "", field) << c.what;
            EXPECT_EQ(0, d(*a).getValue()) << c.what;
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
