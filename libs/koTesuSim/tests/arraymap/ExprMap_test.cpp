// The map node: the builder's and the constructor's reports, results in
// order, laziness, the body copy and its re-use, function changes, errors
// during a solve, copies through a map and the bounds on recursion.
#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprVar.h>

#include "calls/CallFixtures.h"
#include "koTest/Sanitizers.h"
#include "support/BinaryNodes.h"
#include "support/LoopScript.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::arrayOf;
using TestSupport::at;
using TestSupport::LeafT;
using TestSupport::makeArray;
using TestSupport::prim;
using Args = std::vector<RefT<Expr>>;
using D = TypePrimT<TypeIdDouble>;
using DoubleMap = ExprMapT<D>;
using DoubleBody = TestSupport::BinaryT<D, D, D>;
using Positions = std::vector<std::uint64_t>;

const Array& solveArray(const RefT<Expr>& node) { return static_cast<ExprT<TypeArray>&>(*node).solve(Step()); }
const DoubleMap& map(const RefT<Expr>& node) { return static_cast<const DoubleMap&>(*node); }

std::vector<double> doubles(const Array& a) {
    std::vector<double> v;
    for (std::uint32_t i = 0; i < a.getNum(); ++i) v.push_back(a.get<double>(i));
    return v;
}

struct Script : TestSupport::LoopScript {
    RefT<Expr> map(const RefT<ExprT<TypeFunc>>& f, const Args& args, Positions from, std::uint32_t line = 7) {
        return newExprMap(at(line), f, args, std::move(from), sink.errors);
    }
    /// f(x, k) = fn(x, k) over doubles.
    RefT<Func> binary(const std::shared_ptr<DoubleBody::State>& state) {
        const RefT<Expr> x = param(prim<TypeIdDouble>());
        const RefT<Expr> k = param(prim<TypeIdDouble>());
        return func(prim<TypeIdDouble>(), {x, k},
                    RefT<Expr>(new DoubleBody(RefT<D>(), RefT<ExprT<D>>(x), RefT<ExprT<D>>(k), state)));
    }
    /// f(x, k) = x * k, counting its calls in `state`.
    RefT<Func> times(std::shared_ptr<DoubleBody::State>& state) {
        state = std::make_shared<DoubleBody::State>();
        state->fn = [](double x, double k) { return x * k; };
        return binary(state);
    }
};

std::string solveError(const RefT<Expr>& node, std::uint32_t line = 7) {
    return TestSupport::errorText([&] { solveArray(node); }, line);
}

TEST(ExprMap, BuilderAndType) {
    Script s;
    const RefT<Expr> a = Script::doubleArray({1});
    Positions positions{0};
    EXPECT_FALSE(s.map(RefT<ExprT<TypeFunc>>(), {a}, positions));
    const RefT<Func> noResult = s.func(RefT<Type>(), {s.param(prim<TypeIdDouble>())});
    EXPECT_FALSE(s.map(Script::value(noResult), {a}, positions));
    EXPECT_TRUE(s.sink.reported.empty());
    EXPECT_EQ(Positions{0}, positions);

    // The result type: a new array type of the function's result per call.
    EXPECT_FALSE(getMapType(SrcRef(), RefT<ExprT<TypeFunc>>()));
    std::shared_ptr<DoubleBody::State> state;
    const RefT<ExprT<TypeFunc>> f = Script::value(s.times(state));
    const RefT<TypeArray> t1 = getMapType(SrcRef(), f);
    const RefT<TypeArray> t2 = getMapType(SrcRef(), f);
    ASSERT_TRUE(t1);
    EXPECT_NE(t1.get(), t2.get());
    EXPECT_EQ("double[]", t1->getText());
    const RefT<Expr> node = s.map(f, {a, Script::num(2)}, {0});
    ASSERT_TRUE(node);
    EXPECT_EQ("double[]", node->getType()->getText());
}

// The constructor reports and goes on; a map without its 'from' argument is
// neither connected nor marked and answers the empty array.
TEST(ExprMap, ConstructionReports) {
    struct Row {
        const char* what;
        unsigned numParams;
        Args args;
        Positions from;
        std::vector<std::string> texts;
        bool complete;
        Positions idxs;
        std::vector<bool> casts;
    };
    const RefT<Expr> a = Script::doubleArray({1, 2});
    const RefT<Expr> b = Script::doubleArray({3});
    const RefT<Expr> bytes(new ArrayLeaf(arrayOf<TypeIdInt8>(), makeArray<TypeIdInt8>({1, 2})));
    const RefT<Expr> k = Script::num(5);
    const std::string noFrom = "Missing 'from' parameter!";
    const std::vector<Row> rows{
        {"one from", 2, {a, k}, {0}, {}, true, {0}, {false}},
        {"descending", 3, {a, k, b}, {2, 0}, {}, true, {0, 2}, {false, false}},
        {"int8 to double", 2, {bytes, k}, {0}, {}, true, {0}, {true}},
        {"no from", 2, {k, k}, {}, {noFrom}, false, {}, {}},
        {"three for two", 2, {a, k, k}, {0}, {"Too many arguments!"}, true, {0}, {false}},
        {"one for two", 2, {a}, {0}, {"Too less arguments!"}, true, {0}, {false}},
        {"from beyond the parameters", 2, {k, k, a}, {2}, {"Too many arguments!", noFrom}, false, {2}, {}},
    };
    for (const Row& row : rows) {
        Script s;
        Args params;
        for (unsigned i = 0; i < row.numParams; ++i) params.push_back(s.param(prim<TypeIdDouble>()));
        const RefT<ExprT<TypeFunc>> f = Script::value(s.func(prim<TypeIdDouble>(), params, params.front()));
        const RefT<Expr> node = s.map(f, row.args, row.from);
        ASSERT_TRUE(node) << row.what;
        EXPECT_EQ(row.texts, s.sink.texts()) << row.what;
        for (std::size_t i = 0; i < row.texts.size(); ++i)
            EXPECT_EQ(row.texts[i] != noFrom, bool(s.sink.mismatches[i])) << row.what << i;
        EXPECT_EQ(row.complete, node->isModified()) << row.what;
        EXPECT_EQ(row.complete ? 1u : 0u, f->getDependents().size()) << row.what;
        EXPECT_EQ(row.idxs, map(node).getFromIdxs()) << row.what;
        EXPECT_EQ(row.casts, map(node).getFromCast()) << row.what;
        EXPECT_EQ(UINT32_MAX, map(node).getIndex().getValue()) << row.what;
        if (!row.complete) {
            EXPECT_EQ(0u, solveArray(node).getNum()) << row.what;
        }
    }
}

// x * k over an array: results in order, the cache while nothing changes,
// one block per solve after a change, the body copy kept across changes of
// the array and of k, an old value keeping its elements.
TEST(ExprMap, MapsLazily) {
    Script s;
    std::shared_ptr<DoubleBody::State> state;
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2, 3});
    const RefT<LeafT<TypeIdDouble>> k(new LeafT<TypeIdDouble>(2));
    const RefT<Expr> node = s.map(Script::value(s.times(state)), {RefT<Expr>(from), RefT<Expr>(k)}, {0});
    ASSERT_TRUE(node);
    EXPECT_TRUE(s.sink.reported.empty());
    EXPECT_EQ(3u, node->getNumArgs());
    EXPECT_EQ(static_cast<Expr*>(from.get()), node->getArg(1).get());
    EXPECT_EQ(static_cast<Expr*>(k.get()), node->getArg(2).get());
    EXPECT_FALSE(node->getArg(3));
    // The map and its loop node read the array.
    EXPECT_EQ(2u, from->getDependents().size());
    const Array first = solveArray(node);
    EXPECT_EQ((std::vector<double>{2, 4, 6}), doubles(first));
    const RefT<Expr> body = map(node).getBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(first.getData(), solveArray(node).getData());
    Expr::Context context;
    EXPECT_EQ(first.getData(), static_cast<ExprT<TypeArray>&>(*node).solve(context).getData());
    EXPECT_EQ(3u, state->calls);

    k->set(10);
    EXPECT_EQ((std::vector<double>{10, 20, 30}), doubles(static_cast<ExprT<TypeArray>&>(*node).solve(context)));
    EXPECT_EQ((std::vector<double>{2, 4, 6}), doubles(first));
    EXPECT_EQ(body.get(), map(node).getBody().get());
    from->set(makeArray<TypeIdDouble>({5}));
    EXPECT_EQ((std::vector<double>{50}), doubles(solveArray(node)));
    EXPECT_EQ(body.get(), map(node).getBody().get());
    from->set(makeArray<TypeIdDouble>({}));
    EXPECT_EQ(0u, solveArray(node).getNum());
}

// Bodies that are their 'from' parameter or read none; two arrays of 3 and
// 5 elements give 3 results; string results are copies of their own.
TEST(ExprMap, BodyShapes) {
    Script s;
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Expr> y = s.param(prim<TypeIdDouble>());
    const RefT<Expr> from = Script::doubleArray({4, 5, 6});
    EXPECT_EQ((std::vector<double>{4, 5, 6}),
              doubles(solveArray(s.map(Script::value(s.func(prim<TypeIdDouble>(), {x}, x)), {from}, {0}))));
    EXPECT_EQ(
        (std::vector<double>{9, 9, 9}),
        doubles(solveArray(s.map(Script::value(s.func(prim<TypeIdDouble>(), {x}, Script::num(9))), {from}, {0}))));
    std::shared_ptr<DoubleBody::State> state;
    EXPECT_EQ((std::vector<double>{40, 100, 180}),
              doubles(solveArray(
                  s.map(Script::value(s.times(state)), {from, Script::doubleArray({10, 20, 30, 40, 50})}, {0, 1}))));

    const RefT<Expr> t = s.param(prim<TypeIdString>());
    const RefT<LeafT<TypeIdString>> text(new LeafT<TypeIdString>("abc"));
    const RefT<Func> f = s.func(prim<TypeIdString>(), {x, t}, t);
    const RefT<Expr> node = s.map(Script::value(f), {from, RefT<Expr>(text)}, {0});
    const Array words = solveArray(node);
    ASSERT_EQ(3u, words.getNum());
    text->set("xyz");
    const Array next = solveArray(node);
    EXPECT_EQ("abc", words.get<std::string>(0));
    EXPECT_EQ("xyz", next.get<std::string>(2));
    EXPECT_NE(static_cast<const void*>(&next.get<std::string>(0)), &next.get<std::string>(1));
    EXPECT_TRUE(s.sink.reported.empty());
}

// Buffer results are weak pointers: a destroyed buffer leaves empty
// elements, in the map's value and in arrays that share its block.
TEST(ExprMap, WeakNodeElements) {
    Script s;
    using B = TypePrimT<TypeIdBuffer>;
    RefT<Buffer> buffer = TestSupport::makeNode<Buffer>();
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Expr> n = s.param(prim<TypeIdBuffer>());
    const RefT<Func> f = s.func(prim<TypeIdBuffer>(), {x, n}, n);
    const RefT<ExprVarT<B>> var(new ExprVarT<B>(SrcRef()));
    var->write(Ko::PtrT<Buffer>(buffer));
    const RefT<Expr> node = s.map(Script::value(f), {Script::doubleArray({1, 2}), RefT<Expr>(var)}, {0});
    const Array result = solveArray(node);
    ASSERT_EQ(2u, result.getNum());
    EXPECT_EQ(buffer.get(), result.get<Ko::PtrT<Buffer>>(1).get());
    TestSupport::destroyNode(buffer);
    EXPECT_FALSE(result.get<Ko::PtrT<Buffer>>(0));
    EXPECT_FALSE(result.get<Ko::PtrT<Buffer>>(1));
    EXPECT_TRUE(s.sink.reported.empty());
}

// An exception at index 2 leaves the node marked with its previous value.
TEST(ExprMap, ThrowingBody) {
    Script s;
    bool fail = false;
    auto state = std::make_shared<DoubleBody::State>();
    state->fn = [&](double x, double) {
        if (fail && x == 3) throw Error(at(7), "third");
        return x;
    };
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2, 4});
    const RefT<Expr> node = s.map(Script::value(s.binary(state)), {RefT<Expr>(from), Script::num(0)}, {0});
    const Array before = solveArray(node);
    fail = true;
    from->set(makeArray<TypeIdDouble>({1, 2, 3}));
    EXPECT_EQ("third", solveError(node));
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(before.getData(), map(node).getCachedValue().getData());
    fail = false;
    EXPECT_EQ((std::vector<double>{1, 2, 3}), doubles(solveArray(node)));
}

// f(x, a) = a with a also the 'from' array: the body copy is the array
// itself. A change of the function withdraws one registration only, so the
// map still follows the array.
TEST(ExprMap, BodyThatIsAnOperand) {
    Script s;
    const RefT<Type> arrays(arrayOf<TypeIdDouble>());
    const RefT<Expr> a = s.param(arrays);
    const RefT<Func> f = s.func(arrays, {s.param(prim<TypeIdDouble>()), a}, a);
    const RefT<Script::FuncVar> fv = Script::variable(f);
    const RefT<ArrayLeaf> from = Script::doubleArray({1, 2});
    const RefT<Expr> node = s.map(RefT<ExprT<TypeFunc>>(fv), {from, from}, {0});
    EXPECT_EQ(2u, solveArray(node).getNum());
    fv->announce();
    EXPECT_FALSE(static_cast<const ExprMapT<TypeArray>&>(*node).getBody());
    EXPECT_EQ(2u, solveArray(node).getNum());
    from->set(makeArray<TypeIdDouble>({1, 2, 3}));
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(3u, solveArray(node).getNum());
    EXPECT_EQ(3u, solveArray(node).get<Array>(2).getNum());
}

// Copies at two call sites, the caller's map unchanged also when it binds
// the source's index, a map node as another map's 'from' array, unfit
// copies empty.
TEST(ExprMap, Copies) {
    Script s;
    std::shared_ptr<DoubleBody::State> state;
    const RefT<Func> times = s.times(state);
    const RefT<Expr> g = s.param(RefT<Type>(times->getType()));
    const RefT<Expr> p = s.param(RefT<Type>(arrayOf<TypeIdDouble>()));
    const RefT<Expr> source = s.map(RefT<ExprT<TypeFunc>>(g), {p, Script::num(3)}, {0});
    ASSERT_TRUE(source);
    const RefT<Script::FuncVar> f1 = Script::variable(times);
    const RefT<ArrayLeaf> a1 = Script::doubleArray({1, 2});
    Expr::Map map1{{g, RefT<Expr>(f1)}, {p, RefT<Expr>(a1)}};
    const RefT<Expr> copy1 = source->newInstance(map1);
    const RefT<Expr> stray(new LeafT<TypeIdUInt32>(0));
    const RefT<Expr> sourceIndex(const_cast<DoubleMap::Index*>(&map(source).getIndex()));
    // The second call site maps the array to the first copy: a map over a
    // map.
    Expr::Map map2{{g, Script::value(times)}, {p, copy1}, {sourceIndex, stray}};
    const RefT<Expr> copy2 = source->newInstance(map2);
    ASSERT_TRUE(copy1);
    ASSERT_TRUE(copy2);
    EXPECT_EQ(2u, map1.size());
    EXPECT_EQ(stray.get(), map2[sourceIndex].get());
    EXPECT_EQ(static_cast<Expr*>(a1.get()), copy1->getArg(1).get());
    EXPECT_EQ(copy1.get(), copy2->getArg(1).get());
    EXPECT_EQ((std::vector<double>{9, 18}), doubles(solveArray(copy2)));
    EXPECT_EQ((std::vector<double>{3, 6}), doubles(solveArray(copy1)));
    EXPECT_EQ(UINT32_MAX, map(source).getIndex().getValue());
    f1->announce();
    EXPECT_FALSE(map(copy1).getBody());
    EXPECT_TRUE(map(copy2).getBody());
    a1->set(makeArray<TypeIdDouble>({1}));
    EXPECT_EQ((std::vector<double>{9}), doubles(solveArray(copy2)));

    const RefT<Expr> array = Script::doubleArray({1});
    EXPECT_FALSE(s.map(Script::value(times), {array, Script::num(1)}, {0, 0})->newInstance(Expr::Map()));
    EXPECT_FALSE(s.map(Script::value(times), {array, Script::num(1), array}, {2})->newInstance(Expr::Map()));
}

/// f(x) = nonEmpty(map f from [x + 1, ...]) with `width` elements: each body
/// copy holds a map of its own.
RefT<Expr> endlessMap(
    Script& s, unsigned width,
    const std::shared_ptr<TestSupport::BinaryState<TypePrimT<TypeIdBool>, TypeArray, TypeArray>>& state) {
    using NonEmpty = TestSupport::BinaryT<TypePrimT<TypeIdBool>, TypeArray, TypeArray>;
    const RefT<Expr> x = s.param(prim<TypeIdDouble>());
    const RefT<Func> p = s.func(prim<TypeIdBool>(), {x});
    Args elements;
    for (unsigned i = 0; i < width; ++i)
        elements.push_back(width == 1 ? x : RefT<Expr>(new TestSupport::Inc(RefT<ExprT<D>>(x))));
    const RefT<Expr> literal = newExprConstArray(at(2), arrayOf<TypeIdDouble>(), elements, s.sink.errors);
    const RefT<ExprT<TypeArray>> inner(s.map(Script::value(p), {literal}, {0}, 1));
    p->setBody(RefT<Expr>(new NonEmpty(RefT<TypePrimT<TypeIdBool>>(), inner, inner, state)));
    return s.map(Script::value(p), {RefT<Expr>(Script::doubleArray({1}))}, {0}, 9);
}

// Recursion through map bodies ends in the bound on nested calls or on
// expansion sizes at the innermost map; every body copy goes.
TEST(ExprMap, EndlessRecursionThrows) {
    struct Row {
        unsigned width;
        std::string text;
    };
    const std::vector<Row> rows{
        {1, "Function calls nested deeper than 1000! @1"},
        {2000, "Function call expansions larger than 1000000 nodes! @1"},
    };
    for (const Row& row : rows) {
        Script s;
        auto state = std::make_shared<TestSupport::BinaryState<TypePrimT<TypeIdBool>, TypeArray, TypeArray>>();
        state->fn = [](const Array& a, const Array&) { return Bool(a.getNum() > 0); };
        const RefT<Expr> node = endlessMap(s, row.width, state);
        EXPECT_TRUE(s.sink.reported.empty());
        for (int twice = 0; twice < 2; ++twice) {
            const std::string text = TestSupport::limitError([&] { solveArray(node); });
            EXPECT_EQ(row.text, text) << row.width;
            EXPECT_EQ(1, state->live) << row.width;
            EXPECT_TRUE(node->isModified());
            EXPECT_FALSE(static_cast<const ExprMapT<TypePrimT<TypeIdBool>>&>(*node).getBody());
        }
    }
}

TEST(ExprMap, AResultPastTheArrayBoundFailsAtTheNode) {
    struct Row {
        const char* what;
        TypeId to;                // the element type of the result
        std::uint32_t num;        // of the array mapped
        std::uint32_t textLength; // of each result element, for strings
    };
    const Row rows[] = {
        // An array of 16 MB mapped to one of 256 MB and a matrix more.
        {"doubles to matrices", TypeIdMat4x4, std::uint32_t(MaxArrayBytes / 128 + 1), 0},
        // Short, but each element holds a copy of its text: the fourth
        // passes the bound.
        {"doubles to texts", TypeIdString, 8, std::uint32_t(MaxArrayBytes / 4)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Script s;
        const RefT<Expr> x = s.param(prim<TypeIdDouble>());
        RefT<Expr> body;
        if (row.to == TypeIdString)
            body = RefT<Expr>(new LeafT<TypeIdString>(std::string(row.textLength, 'a')));
        else
            body = RefT<Expr>(new LeafT<TypeIdMat4x4>(Matrix4x4T<double>()));
        const RefT<Func> f = s.func(row.to == TypeIdString ? prim<TypeIdString>() : prim<TypeIdMat4x4>(), {x}, body);
        const RefT<ArrayLeaf> from = Script::doubleArray(std::vector<double>(row.num, 1.0));
        const RefT<Expr> node = s.map(Script::value(f), {RefT<Expr>(from)}, {0});
        try {
            solveArray(node);
            ADD_FAILURE() << "mapped";
        } catch (const ErrorArrayLimit& e) {
            EXPECT_EQ(e.text, "Array of " + std::to_string(row.num) + " elements larger than " +
                                  std::to_string(MaxArrayBytes) + " bytes!");
            EXPECT_EQ(e.srcRef.line, 7u);
        }
        EXPECT_TRUE(node->isModified());
    }
}

// A map of strings that runs out of memory part-way: std::bad_alloc out of
// the solve, the texts built so far released, the old value kept and the
// node marked. In a child process whose address space is limited to what it
// uses plus less than the next result.
TEST(ExprMap, OutOfMemoryPartWay) {
#if defined(KO_TEST_ASAN) || defined(KO_TEST_TSAN)
    GTEST_SKIP() << "the sanitizers reserve address space";
#else
    TestSupport::expectChildSucceeds([&] {
        int code = 1;
        // Large blocks straight from the system, given back when freed.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        {
            Script s;
            // 32 texts of 4 MB each: 128 MB per result, within the array
            // bound and past the room left below.
            const RefT<Expr> x = s.param(prim<TypeIdDouble>());
            const RefT<Expr> t = s.param(prim<TypeIdString>());
            const RefT<Func> f = s.func(prim<TypeIdString>(), {x, t}, t);
            const RefT<ArrayLeaf> from = Script::doubleArray(std::vector<double>(32, 1.0));
            const RefT<LeafT<TypeIdString>> text(new LeafT<TypeIdString>(std::string(4 << 20, 'a')));
            const RefT<Expr> node = s.map(Script::value(f), {RefT<Expr>(from), RefT<Expr>(text)}, {0});
            const char* before = solveArray(node).getData();
            text->set(std::string(4 << 20, 'b'));
            malloc_trim(0);
            const std::uint64_t used = TestSupport::addressSpace();
            const rlimit limit{used + (64 << 20), RLIM_INFINITY};
            if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
            try {
                solveArray(node);
                code = 3;
            } catch (const std::bad_alloc&) {
                malloc_trim(0);
                const auto& m = static_cast<const ExprMapT<TypePrimT<TypeIdString>>&>(*node);
                const bool kept = m.getCachedValue().getData() == before && m.getCachedValue().getNum() == 32 &&
                                  m.getCachedValue().get<std::string>(31)[0] == 'a';
                // The texts of the partial result went with it.
                const bool released = TestSupport::addressSpace() < used + (16 << 20);
                code = node->isModified() && kept ? (released ? 0 : 5) : 4;
            }
        }
        return code;
    });
#endif
}

} // namespace
} // namespace Ko::Tesu::Sim
