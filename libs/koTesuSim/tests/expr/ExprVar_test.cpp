// Variables and parameters: announcements to readers, copies, and the
// parameter node of every type id.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koUtil/ErrorManager.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::AddT;
using TestSupport::at;
using TestSupport::Probe;
using TestSupport::SimSink;

using Dbl = RefT<ExprT<TypePrimT<TypeIdDouble>>>;
using Var = ExprVarT<TypePrimT<TypeIdDouble>>;

// A reader that reads its operand only when told to, so that it can be
// solved while the variable stays unread.
class MaybeReader final : public Expr1T<TypePrimT<TypeIdDouble>, TypePrimT<TypeIdDouble>> {
public:
    explicit MaybeReader(const Dbl& a) : Expr1T(SrcRef(), a) {}
    RefT<Expr> newInstance(const Map& map) const override {
        // copyOperand applies the usual rules for the operand, so the copy may read a mapped node,
        // a shared one or a new one.
        return RefT<Expr>(new MaybeReader(copyOperand(arg0_, map)));
    }
    double solve(const Step& step) override {
        // The operand is read only when the node is marked and reading is switched on; otherwise
        // the old value stays.
        if (isModified() && read) value_ = arg0().solve(step);
        // The mark is cleared even when the operand was not read. This leaves a clear reader above
        // a variable that is still marked, the state the tests below need.
        clearModified();
        return value_;
    }
    double solve(Context&) override { return value_; }

    bool read = true;
};

TEST(ExprVar, WriteAndAnnounceReachesReadersAlsoWhenTheVariableWasNotRead) {
    RefT<Var> v(new Var(at(1)));
    // Unlike an operator node, a new variable starts clear, so its first announcement can get
    // through.
    EXPECT_FALSE(v->isModified());
    RefT<MaybeReader> reader(new MaybeReader(Dbl(v)));
    reader->solve(Step());
    v->write(1.0);
    v->announce();
    EXPECT_TRUE(v->isModified());
    EXPECT_TRUE(reader->isModified());
    reader->read = false;
    reader->solve(Step());
    EXPECT_TRUE(v->isModified()); // not read
    // The write has to come before the announcement. Announcing again while v is still marked from
    // the first round would not reach the reader, as the next test shows.
    v->write(2.0);
    v->announce();
    EXPECT_TRUE(reader->isModified());
    reader->read = true;
    // A solve that does read takes the new value and clears the mark of the variable as well as
    // its own.
    EXPECT_EQ(2.0, reader->solve(Step()));
    EXPECT_FALSE(v->isModified());
    EXPECT_FALSE(reader->isModified());
}

// A mark that is already set stops the announcement, on the assumption that the readers know about
// it. Here the reader cleared its own mark without reading v, so it misses the second one.
TEST(ExprVar, AnnouncementWithTheMarkLeftSetReachesNobody) {
    RefT<Var> v(new Var(SrcRef()));
    RefT<MaybeReader> reader(new MaybeReader(Dbl(v)));
    reader->read = false;
    reader->solve(Step());
    v->announce();
    EXPECT_TRUE(reader->isModified());
    reader->solve(Step());
    v->announce(); // v is still marked
    EXPECT_FALSE(reader->isModified());
}

// A copied variable keeps its type and source position but not its value, and the map has no say
// in it.
TEST(ExprVar, CopiesAreFreshVariables) {
    RefT<TypeArray> ints(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    RefT<ExprVarT<TypeArray>> arr(new ExprVarT<TypeArray>(at(2), ints));
    Array a(ints, 2);
    a.append<std::int32_t>(5);
    arr->write(a);
    RefT<Var> v(new Var(at(3)));
    v->write(8.0);
    RefT<Var> key(new Var(SrcRef()));
    Expr::Map map{{RefT<Expr>(v), RefT<Expr>(key)}}; // ignored
    RefT<Var> vc(v->newInstance(map));
    ASSERT_TRUE(vc);
    EXPECT_NE(v.getClass(), vc.getClass());
    EXPECT_EQ(3u, vc->getSrcRef().line);
    // The original holds 8.0, while the copy starts again from zero and unmarked.
    EXPECT_EQ(0.0, vc->getValue());
    EXPECT_FALSE(vc->isModified());
    RefT<ExprVarT<TypeArray>> ac(arr->newInstance(map));
    ASSERT_TRUE(ac);
    EXPECT_EQ(ints.getClass(), ac->getType().getClass());
    EXPECT_EQ(0u, ac->getValue().getNum());
    // The original keeps its one element. The 2 given to the array above is room, not a count.
    EXPECT_EQ(1u, arr->solve(Step()).getNum());
    // A string variable starts empty, a function variable points nowhere.
    RefT<ExprVarT<TypePrimT<TypeIdString>>> s(new ExprVarT<TypePrimT<TypeIdString>>(SrcRef()));
    EXPECT_EQ("", s->solve(Step()));
    RefT<TypeFunc> ft(new TypeFunc(SrcRef(), TypePrimT<TypeIdInt32>::get(), {}));
    RefT<ExprVarT<TypeFunc>> f(new ExprVarT<TypeFunc>(SrcRef(), ft));
    EXPECT_FALSE(f->solve(Step()));
}

// Converting a base reference to a typed one gives an empty reference when the class differs. That
// happens for a variable of another type and also for a constant of the same type.
TEST(ExprVar, TypedReferenceTestsTheClass) {
    RefT<Expr> u(new ExprVarT<TypePrimT<TypeIdUInt32>>(SrcRef()));
    RefT<Expr> i(new ExprVarT<TypePrimT<TypeIdInt32>>(SrcRef()));
    RefT<Expr> c(new ExprConstT<TypePrimT<TypeIdInt32>>(SrcRef(), 1));
    EXPECT_FALSE(RefT<ExprVarT<TypePrimT<TypeIdInt32>>>(u));
    EXPECT_FALSE(RefT<ExprVarT<TypePrimT<TypeIdInt32>>>(c));
    EXPECT_TRUE(RefT<ExprVarT<TypePrimT<TypeIdInt32>>>(i));
}

TEST(ExprParam, CopyIsTheMappedNodeShared) {
    SimSink sink;
    RefT<Expr> p = newExprParam(at(1), RefT<Type>(TypePrimT<TypeIdDouble>::get()), sink.errors);
    ASSERT_TRUE(p);
    // A parameter starts clear, like a variable.
    EXPECT_FALSE(p->isModified());
    // p + p: both uses become the one argument.
    RefT<AddT<TypeIdDouble>> body(new AddT<TypeIdDouble>(Dbl(p), Dbl(p)));
    RefT<TestSupport::LeafT<TypeIdDouble>> arg(new TestSupport::LeafT<TypeIdDouble>(4.0));
    // The argument is shared, not copied, so both slots hold the same node and the sum is 4 + 4 =
    // 8.
    RefT<Expr> copy = body->newInstance(Expr::Map{{p, RefT<Expr>(arg)}});
    EXPECT_EQ(arg.getClass(), copy->getArg(0).getClass());
    EXPECT_EQ(arg.getClass(), copy->getArg(1).getClass());
    EXPECT_EQ(8.0, RefT<AddT<TypeIdDouble>>(copy)->solve(Step()));
    EXPECT_TRUE(sink.reported.empty());
}

// Leaving a parameter out of the map does not stop the copy. The slots come out empty, and the
// error appears only when the new sum is solved.
TEST(ExprParam, UnmappedParameterCopiesToNothingAndItsReaderFails) {
    SimSink sink;
    RefT<Expr> p = newExprParam(at(1), RefT<Type>(TypePrimT<TypeIdDouble>::get()), sink.errors);
    RefT<AddT<TypeIdDouble>> body(new AddT<TypeIdDouble>(Dbl(p), Dbl(p)));
    RefT<AddT<TypeIdDouble>> copy(body->newInstance(Expr::Map()));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->getArg(0));
    try {
        copy->solve(Step());
        FAIL() << "solved without operands";
    } catch (const Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
    }
}

TEST(ExprParam, ReplacementOfAnotherTypeCopiesToNothing) {
    SimSink sink;
    RefT<Expr> p = newExprParam(at(1), RefT<Type>(TypePrimT<TypeIdDouble>::get()), sink.errors);
    RefT<AddT<TypeIdDouble>> body(new AddT<TypeIdDouble>(Dbl(p), Dbl(p)));
    RefT<Expr> asInt(new TestSupport::LeafT<TypeIdInt32>(4));
    RefT<Expr> asDouble(new TestSupport::LeafT<TypeIdDouble>(4.0));
    // In turns, so that a replacement accepted before does not let one of
    // another type pass.
    for (const RefT<Expr>& arg : {asInt, asDouble, asInt, asDouble, asInt}) {
        RefT<AddT<TypeIdDouble>> copy(body->newInstance(Expr::Map{{p, arg}}));
        ASSERT_TRUE(copy);
        // References compare by node, so this tells which of the two replacements is in use.
        const bool fits = arg == asDouble;
        EXPECT_EQ(fits, bool(copy->getArg(0)));
        EXPECT_EQ(fits, bool(copy->getArg(1)));
        if (fits) {
            EXPECT_EQ(8.0, copy->solve(Step()));
        }
    }
}

// N serves as both the type id and the source line, so a mix-up of two ids shows in either check.
template <unsigned N>
void expectPrimParam(ErrorManager& errors) {
    RefT<Expr> p = newExprParam(at(N), RefT<Type>(TypePrimT<N>::get()), errors);
    EXPECT_TRUE(dynamic_cast<ExprParamT<TypePrimT<N>>*>(p.get())) << N;
    EXPECT_EQ(TypeId(N), p->getType()->getId());
    EXPECT_EQ(N, p->getSrcRef().line);
}

TEST(ExprParam, NewExprParamForEveryTypeId) {
    SimSink sink;
// The list macro applies this once for each primitive type id, since a template argument cannot
// come from a loop at run time.
#define KO_CASE(N) expectPrimParam<N>(sink.errors);
    KO_TESU_SIM_FOR_EACH_PRIM(KO_CASE)
#undef KO_CASE
    RefT<Type> composite[] = {
        RefT<Type>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()),
        RefT<Type>(new TypeTuple(SrcRef(), {TypePrimT<TypeIdInt32>::get()})),
        RefT<Type>(new TypeStruct(SrcRef(), {TypePrimT<TypeIdInt32>::get()}, {"a"})),
        RefT<Type>(new TypeFunc(SrcRef(), TypePrimT<TypeIdInt32>::get(), {})),
    };
    // The order must match that of the composite types above, because the loop pairs them by
    // index.
    const std::type_info* classes[] = {&typeid(ExprParamT<TypeArray>), &typeid(ExprParamT<TypeTuple>),
                                       &typeid(ExprParamT<TypeStruct>), &typeid(ExprParamT<TypeFunc>)};
    for (int i = 0; i < 4; ++i) {
        RefT<Expr> p = newExprParam(at(40), composite[i], sink.errors);
        ASSERT_TRUE(p);
        Expr* node = p.get();
        // typeid of a dereferenced base pointer gives the dynamic class, so the node must be of
        // exactly this class.
        EXPECT_EQ(*classes[i], typeid(*node));
        // The parameter refers to the very type object it was given, not to an equal one.
        EXPECT_EQ(composite[i].getClass(), p->getType().getClass());
    }
    EXPECT_TRUE(sink.reported.empty());
    // An empty type gives an empty node and reports nothing, unlike a type with an unusable id.
    EXPECT_FALSE(newExprParam(at(1), RefT<Type>(), sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

// A type whose id names no type.
struct OddType final : Type {
    OddType() : Type("odd") {}
    bool operator==(const Type&) const override { return false; }
    // No parameter class matches this id, which sends newExprParam down its error path.
    TypeId getId() const override { return TypeIdNone; }
    std::uint64_t getSize() const override { return 0; }
    char* deleteData(char* data) const override { return data; }
    bool isDataEqual(const char*&, const char*&) const override { return false; }
    std::string getText() const override { return "odd"; }
};

TEST(ExprParam, TypeWithoutIdIsReported) {
    SimSink sink;
    EXPECT_FALSE(newExprParam(at(9), RefT<Type>(new OddType), sink.errors));
    // The message quotes the type's own text, and the reported line is the 9 passed in as the
    // position.
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type odd not accepted.)"}, sink.texts());
    EXPECT_EQ(std::vector<std::uint32_t>{9}, sink.lines);
}

} // namespace
} // namespace Ko::Tesu::Sim
