// The typed state tests over one node that carries a state of every type
// and an array state of every element type.
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/statequery/ExprFuncHasStateT.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::SimSink;
using TestSupport::TestAny;
using Args = std::vector<RefT<Expr>>;

using NameLeaf = LeafT<TypeIdString>;

/// One state test or array test, its kind and type id.
struct TestClass {
    bool array;
    unsigned id;
    const char* name; // the traits' script name
    std::function<RefT<Expr>(const Args&, ErrorManager&)> make;
};

template <unsigned N>
void addClasses(std::vector<TestClass>& classes) {
    using P = TypePrimT<N>;
    classes.push_back({false, N, ExprFuncHasStateTraits<P>::Name, [](const Args& args, ErrorManager& errors) {
                           return RefT<Expr>(new ExprFuncHasStateT<P>(TestSupport::testManager(), at(7), args, errors));
                       }});
    if constexpr (N != TypeIdPortDrv)
        classes.push_back({true, N, ExprFuncHasStateArrayTraits<P>::Name, [](const Args& args, ErrorManager& errors) {
                               return RefT<Expr>(
                                   new ExprFuncHasStateArrayT<P>(TestSupport::testManager(), at(7), args, errors));
                           }});
}

template <unsigned... N>
std::vector<TestClass> allClasses(std::integer_sequence<unsigned, N...>) {
    std::vector<TestClass> classes;
    (addClasses<N>(classes), ...);
    return classes;
}

std::string stateName(bool array, unsigned id) { return (array ? "a" : "s") + std::to_string(id); }

Bool solveBool(const RefT<Expr>& node) { return static_cast<ExprT<TypePrimT<TypeIdBool>>&>(*node).solve(Step()); }

struct HasStateFixture : ::testing::Test {
    HasStateFixture() {
        node = TestAny::make(TestSupport::testManager().getProject(), "hasStateT");
        for (unsigned id = 0; id < NumTypePrim; ++id) {
            EXPECT_TRUE(
                newState(SrcRef(), *node, stateName(false, id).c_str(), false, TypeId(id), RefT<Expr>(), sink.errors));
            if (id != TypeIdPortDrv) {
                EXPECT_TRUE(newStateArray(SrcRef(), *node, stateName(true, id).c_str(), false, TypeId(id), RefT<Expr>(),
                                          sink.errors));
            }
        }
        EXPECT_EQ(0u, sink.errors.getNum());
        TestSupport::setNodeLeaf(*nodeLeaf, node.get());
    }
    ~HasStateFixture() override { TestSupport::destroyNode(node); }

    RefT<Expr> make(const TestClass& c) { return c.make({nodeLeaf, RefT<Expr>(name)}, sink.errors); }

    SimSink sink;
    RefT<TestAny> node;
    RefT<Expr> nodeLeaf = TestSupport::makeLeaf(TypeIdNode);
    RefT<NameLeaf> name{new NameLeaf()};
    std::vector<TestClass> classes = allClasses(std::make_integer_sequence<unsigned, NumTypePrim>());
};

// Every class against every state: true only for its own type id, exactly
// (no widening, no kinship of node kinds, an array never for a scalar).
TEST_F(HasStateFixture, OnlyTheExactType) {
    ASSERT_EQ(61u, classes.size());
    for (const TestClass& c : classes) {
        const RefT<Expr> test = make(c);
        for (bool array : {false, true}) {
            for (unsigned id = 0; id < NumTypePrim; ++id) {
                if (array && id == TypeIdPortDrv) continue;
                name->set(stateName(array, id));
                EXPECT_EQ(c.array == array && c.id == id, bool(solveBool(test)))
                    << c.name << " on " << stateName(array, id);
            }
        }
        // The built-in states of the node have their types too.
        name->set("i");
        EXPECT_EQ(!c.array && c.id == TypeIdInt32, bool(solveBool(test))) << c.name;
    }
    EXPECT_EQ(0u, sink.errors.getNum());
}

TEST_F(HasStateFixture, ScriptNames) {
    struct Row {
        unsigned index; // in classes: 2 per id below 28, then 1 for 28
        const char* name;
    };
    for (const Row& row : {Row{0, "hasStateBool"}, Row{1, "hasStateArrayBool"}, Row{40, "hasStateMat4x4F"},
                           Row{33, "hasStateArrayVec4F"}, Row{56, "hasStatePortDrv"}, Row{57, "hasStateSensor"},
                           Row{60, "hasStateArrayCtrl"}})
        EXPECT_STREQ(row.name, classes[row.index].name);
}

TEST_F(HasStateFixture, NamesAreExact) {
    const RefT<Expr> test = make(classes[2 * TypeIdDouble]);
    for (const char* text : {"S10", "s10 ", "", "s1"}) {
        name->set(text);
        EXPECT_FALSE(bool(solveBool(test))) << text;
    }
    name->set("s10");
    EXPECT_TRUE(bool(solveBool(test)));
}

// No node: the error at the test node, marked; then the right answer.
TEST_F(HasStateFixture, NodeNotExisting) {
    const RefT<Expr> test = make(classes[2 * TypeIdBool + 1]);
    name->set("a0");
    TestSupport::setNodeLeaf(*nodeLeaf, nullptr);
    try {
        solveBool(test);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ("Node not existing!", e.text);
        EXPECT_EQ(7u, e.srcRef.line);
    }
    EXPECT_TRUE(test->isModified());
    TestSupport::setNodeLeaf(*nodeLeaf, node.get());
    EXPECT_TRUE(bool(solveBool(test)));
}

// The node's states are not watched: the cached answer holds until an
// operand changes.
TEST_F(HasStateFixture, AnswerCachedUntilAnOperandChanges) {
    const RefT<Expr> test = make(classes[2 * TypeIdString]);
    name->set("late");
    EXPECT_FALSE(bool(solveBool(test)));
    ASSERT_TRUE(newState(SrcRef(), *node, "late", false, TypeIdString, RefT<Expr>(), sink.errors));
    EXPECT_FALSE(bool(solveBool(test)));
    name->mark();
    EXPECT_TRUE(bool(solveBool(test)));
}

TEST_F(HasStateFixture, ArgumentsAndCopies) {
    const TestClass& c = classes[2 * TypeIdVec3F];
    const RefT<Expr> one = c.make({nodeLeaf}, sink.errors);
    EXPECT_EQ(1u, sink.errors.getNum());
    EXPECT_EQ("Too less arguments!", sink.texts().back());
    // The name a parameter, which copies replace.
    const RefT<NameLeaf> param(new NameLeaf("s14", TestSupport::LeafKind::Param));
    const RefT<Expr> three = c.make({nodeLeaf, RefT<Expr>(param), RefT<Expr>(param)}, sink.errors);
    EXPECT_EQ(2u, sink.errors.getNum());
    EXPECT_EQ("Too many arguments!", sink.texts().back());
    EXPECT_EQ(2u, three->getNumArgs());
    EXPECT_EQ(nodeLeaf.get(), three->getArg(0).get());
    EXPECT_EQ(static_cast<Expr*>(param.get()), three->getArg(1).get());
    EXPECT_FALSE(three->getArg(2));
    EXPECT_TRUE(bool(solveBool(three)));
    // An empty operand is reported as missing, not followed.
    try {
        solveBool(one);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
    }
    // A copy over other operands answers on its own; the source is kept.
    const RefT<NameLeaf> other(new NameLeaf("s15"));
    const RefT<Expr> copy = three->newInstance(Expr::Map{{RefT<Expr>(param), RefT<Expr>(other)}});
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isModified());
    EXPECT_FALSE(bool(solveBool(copy)));
    EXPECT_TRUE(bool(solveBool(three)));
    other->set("s14");
    EXPECT_TRUE(bool(solveBool(copy)));
}

} // namespace
} // namespace Ko::Tesu::Sim
