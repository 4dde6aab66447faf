// The oracle of the conversion and operator tests. The reference
// conversions work on exact values: long double holds every 64-bit integer
// and every float and double, __int128 every sum of two 64-bit integers.
#include "support/Scalars.h"

#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <ostream>

namespace Ko::Tesu::Sim::TestSupport {

namespace {

using Int128 = __int128;
using UInt128 = unsigned __int128;

bool isFloating(unsigned id) { return id == TypeIdFloat || id == TypeIdDouble; }
bool isSigned(unsigned id) { return id == TypeIdInt8 || id == TypeIdInt16 || id == TypeIdInt32 || id == TypeIdInt64; }
// The table covers ids 0 to 8, the integer types with Bool first. A floating id would read past
// its end, so callers branch on isFloating before they ask for a width.
unsigned bitsOf(unsigned id) {
    static const unsigned bits[] = {1, 8, 8, 16, 16, 32, 32, 64, 64};
    return bits[id];
}

// The exact value of a scalar.
long double exactValue(const Scalar& s) {
    return std::visit([](auto v) { return static_cast<long double>(v); }, s.value);
}

// The exact value of an integer scalar (Bool is 0 or 1).
Int128 intValue(const Scalar& s) {
    return std::visit(
        [](auto v) -> Int128 {
            // The floating branch is there because std::visit needs the lambda to compile for each
            // alternative. Its 0 is no conversion result: callers test isFloating first.
            if constexpr (std::is_floating_point_v<decltype(v)>)
                return 0;
            else
                return Int128(v);
        },
        s.value);
}

// The index picks the alternative and with it the type of the scalar. For an integer type `v` must
// already lie in its range, since C++ leaves an out-of-range floating to integer conversion
// undefined; reduced() and edgeValues() see to that before they come here.
template <std::size_t I>
Scalar scalarOf(long double v) {
    using V = std::variant_alternative_t<I, ScalarValue>;
    if constexpr (std::is_same_v<V, Bool>)
        return Scalar(ScalarValue(std::in_place_index<I>, Bool(v != 0)));
    else
        return Scalar(ScalarValue(std::in_place_index<I>, static_cast<V>(v)));
}

// The integer of type `id` congruent to `v` modulo 2^bits, reduced here
// rather than by a C++ conversion.
Scalar reduced(unsigned id, Int128 v) {
    // Bool is compared with zero rather than reduced: modulo 2^1 the value 2 would turn into 0,
    // where a conversion to Bool gives true.
    if (id == TypeIdBool) return makeScalar(id, v != 0);
    const unsigned bits = bitsOf(id);
    const UInt128 modulus = UInt128(1) << bits;
    // The conversion to unsigned wraps a negative value to its two's complement bits, and the mask
    // keeps the low ones: -1 to 8 bits is 255. For a signed type the upper half of the range then
    // stands for negatives: 200 to Int8 gives m = 200 >= 128, hence 200 - 256 = -56.
    UInt128 m = UInt128(v) & (modulus - 1);
    Int128 r = Int128(m);
    if (isSigned(id) && m >= modulus / 2) r = Int128(m) - Int128(modulus);
    return makeScalar(id, static_cast<long double>(r));
}

// Rounded once to the floating type `id` (long double to float or double
// rounds the exact value to nearest, ties to even, infinity beyond the range).
Scalar rounded(unsigned id, long double v) {
    return id == TypeIdFloat ? Scalar(ScalarValue(std::in_place_index<TypeIdFloat>, static_cast<float>(v)))
                             : Scalar(ScalarValue(std::in_place_index<TypeIdDouble>, static_cast<double>(v)));
}

const long double two31 = std::ldexp(1.0L, 31), two63 = std::ldexp(1.0L, 63), two64 = std::ldexp(1.0L, 64);

// A floating value truncated toward zero into [lo, hi], or `out` for NaN
// and every truncation outside.
Int128 truncatedIn(long double v, long double lo, long double hi, Int128 out) {
    // NaN fails both range comparisons below and would reach the integer conversion, which is
    // undefined for it.
    if (std::isnan(v)) return out;
    // Truncation comes before the range test, so a value a fraction beyond a limit still counts as
    // inside: -2^31 - 0.9 truncates to -2^31 and is kept.
    const long double t = std::trunc(v);
    return t < lo || t > hi ? out : Int128(t);
}

// The value of a leaf or node of primitive type N as its components.
template <unsigned N>
std::vector<Scalar> componentsOf(const typename TypePrimTrait<N>::Value& v) {
    // Above the scalars the id's parity gives the component type, even for float and odd for
    // double. The bytes are copied in memory order, so a component's index here is its position in
    // the stored vector or matrix. String, id 11, does not fit this scheme and is left out of the
    // numeric list that instantiates the template.
    if constexpr (N <= TypeIdDouble) {
        return {Scalar(ScalarValue(std::in_place_index<N>, v))};
    } else {
        using C = std::conditional_t<N % 2 == 0, float, double>;
        constexpr std::size_t n = sizeof v / sizeof(C);
        C c[n];
        std::memcpy(c, &v, sizeof v);
        std::vector<Scalar> out;
        for (C x : c) out.push_back(Scalar(ScalarValue(std::in_place_index < N % 2 == 0 ? 9 : 10 >, x)));
        return out;
    }
}

// The inverse of componentsOf. The components must already have the component type, because
// std::get does not convert but throws std::bad_variant_access. Too few components throw
// std::out_of_range; surplus ones are ignored.
template <unsigned N>
typename TypePrimTrait<N>::Value valueOf(const std::vector<Scalar>& components) {
    using V = typename TypePrimTrait<N>::Value;
    if constexpr (N <= TypeIdDouble) {
        return std::get<N>(components.at(0).value);
    } else {
        using C = std::conditional_t<N % 2 == 0, float, double>;
        constexpr std::size_t n = sizeof(V) / sizeof(C);
        C c[n];
        for (std::size_t i = 0; i < n; ++i) c[i] = std::get<C>(components.at(i).value);
        V v;
        std::memcpy(static_cast<void*>(&v), c, sizeof v);
        return v;
    }
}

// The node class behind the pointer value of kind N, which setNodeLeaf needs as the target of its
// dynamic_cast.
template <unsigned N>
using NodeKind = typename TypePrimTrait<N>::Value::element_type;

// The numeric and shape types: the ids 0 to 21 but String; the scalars 0
// to 10.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_SCALAR(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10)
// These lists turn a type id known at run time into a template argument: a function defines
// KO_TESU_SIM_CASE as a case label, expands a list inside its switch and undefines the macro
// again. An id missing from a list ends in the throw of that switch, as 11 (String) does here.
#define KO_TESU_SIM_FOR_EACH_NUMERIC(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21)
#define KO_TESU_SIM_FOR_EACH_KIND(X) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30)
// clang-format on

template <unsigned N>
LeafT<N>& leafOf(Expr& leaf) {
    // setLeaf and setNodeLeaf choose N from the node's own type, so a failed cast means that the
    // node has the right type but is some other expression than a leaf.
    auto* typed = dynamic_cast<LeafT<N>*>(&leaf);
    if (!typed) throw std::logic_error("not a leaf of type " + std::to_string(N));
    return *typed;
}

// Chooses between the two solve overloads: a null `context` solves with a default Step, any other
// solves through that context. The reference cast throws std::bad_cast if the node's class does
// not match its type id.
template <unsigned N>
auto solved(Expr& node, Expr::Context* context) -> typename ExprT<TypePrimT<N>>::Result {
    auto& typed = dynamic_cast<ExprT<TypePrimT<N>>&>(node);
    return context ? typed.solve(*context) : typed.solve(Step());
}

// A leaf of a composite type holding its empty value.
template <class T>
class CompositeLeaf final : public Expr0T<T> {
public:
    explicit CompositeLeaf(const RefT<T>& type) : Expr0T<T>(SrcRef(), type) {}
    // The map is ignored and the leaf hands back itself, so a copied expression shares this
    // operand with the expression it was copied from. The const_cast is needed because RefT<Expr>
    // refers to a mutable node.
    RefT<Expr> newInstance(const Expr::Map&) const override { return RefT<Expr>(const_cast<CompositeLeaf*>(this)); }
    typename ExprT<T>::Result solve(const Step&) override { return this->value_; }
    typename ExprT<T>::Result solve(Expr::Context&) override { return this->value_; }
};

} // namespace

// Maps the run-time id to the variant index of scalarOf. The range rule of scalarOf applies here
// too: an integer value has to fit its type, while a floating one is rounded to it.
Scalar makeScalar(unsigned id, long double v) {
    switch (id) {
#define KO_TESU_SIM_CASE(N) \
    case N: return scalarOf<N>(v);
        KO_TESU_SIM_FOR_EACH_SCALAR(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
    }
    throw std::logic_error("no scalar type " + std::to_string(id));
}

// Stricter than == for zeros and looser for NaN: 0.0 and -0.0 differ, while two NaNs match
// whatever their sign or payload. Scalars of different types do not match even if their values are
// equal, so a result of the wrong type is noticed.
bool sameScalar(const Scalar& a, const Scalar& b) {
    if (a.id() != b.id()) return false;
    if (!isFloating(a.id())) return intValue(a) == intValue(b);
    const long double x = exactValue(a), y = exactValue(b);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return x == y && std::signbit(x) == std::signbit(y);
}

// std::to_chars without a precision writes the shortest text that reads back as the same value, so
// two floating values that differ in the last bit print differently. Negative integers go through
// int64 and the rest through uint64, because a UInt64 from 2^63 up does not fit the signed type.
std::string toText(const Scalar& s) {
    std::string text = Ko::getText(TypeId(s.id()));
    char buf[64];
    std::to_chars_result r;
    if (s.id() == TypeIdFloat)
        r = std::to_chars(buf, buf + sizeof buf, std::get<float>(s.value));
    else if (s.id() == TypeIdDouble)
        r = std::to_chars(buf, buf + sizeof buf, std::get<double>(s.value));
    else if (intValue(s) < 0)
        r = std::to_chars(buf, buf + sizeof buf, std::int64_t(intValue(s)));
    else
        r = std::to_chars(buf, buf + sizeof buf, std::uint64_t(intValue(s)));
    return text + " " + std::string(buf, r.ptr);
}

// GoogleTest finds this overload by argument-dependent lookup and prints scalars with it in failed
// assertions.
void PrintTo(const Scalar& s, std::ostream* os) { *os << toText(s); }

// Depends on the order of the type ids: the tests run from the largest shapes down, and each
// covers the ids up to the one before it. The result has meaning for numeric types only, since
// String and the node kinds would also get some number.
unsigned numComponents(unsigned id) {
    if (id <= TypeIdDouble) return 1;
    if (id >= TypeIdMat4x4F) return 16;
    if (id >= TypeIdVec4F) return 4;
    return id >= TypeIdVec3F ? 3 : 2;
}

unsigned componentId(unsigned id) {
    if (id <= TypeIdDouble) return id;
    return id % 2 == 0 ? TypeIdFloat : TypeIdDouble;
}

// The composite types need concrete parts: an array of Int32, a tuple of Int32 and Double, a
// struct of two Doubles x and y, and a function from Int32 to Int32. Changing them changes the
// type text that operandTypeText puts into the expected errors.
RefT<Expr> makeOperand(unsigned id) {
    const RefT<Type> i32(TypePrimT<TypeIdInt32>::get()), dbl(TypePrimT<TypeIdDouble>::get());
    switch (id) {
        case TypeIdArray:
            return RefT<Expr>(new ArrayLeaf(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()), Array()));
        case TypeIdTuple:
            return RefT<Expr>(new CompositeLeaf<TypeTuple>(RefT<TypeTuple>(new TypeTuple(SrcRef(), {i32, dbl}))));
        case TypeIdStruct:
            return RefT<Expr>(
                new CompositeLeaf<TypeStruct>(RefT<TypeStruct>(new TypeStruct(SrcRef(), {dbl, dbl}, {"x", "y"}))));
        case TypeIdFunc:
            return RefT<Expr>(new CompositeLeaf<TypeFunc>(RefT<TypeFunc>(new TypeFunc(SrcRef(), i32, {i32}))));
        default: return makeLeaf(id);
    }
}

RefT<Expr> makeScalarLeaf(const Scalar& value) {
    RefT<Expr> leaf = makeLeaf(value.id());
    setLeaf(*leaf, value);
    return leaf;
}

void setLeaf(Expr& leaf, const std::vector<Scalar>& components) {
    switch (leaf.getType()->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: leafOf<N>(leaf).set(valueOf<N>(components)); return;
        KO_TESU_SIM_FOR_EACH_NUMERIC(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: throw std::logic_error("setLeaf: not a numeric leaf");
    }
}

void setLeaf(Expr& leaf, const Scalar& value) { setLeaf(leaf, std::vector<Scalar>{value}); }

// A node of another kind than the leaf's makes the dynamic_cast yield null, so the leaf is then
// set to null without an error. A null `node` does the same.
void setNodeLeaf(Expr& leaf, Node* node) {
    switch (leaf.getType()->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: leafOf<N>(leaf).set(PtrT<NodeKind<N>>(dynamic_cast<NodeKind<N>*>(node))); return;
        KO_TESU_SIM_FOR_EACH_KIND(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: throw std::logic_error("setNodeLeaf: not a node leaf");
    }
}

std::vector<Scalar> solveComponents(Expr& node, Expr::Context* context) {
    switch (node.getType()->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: return componentsOf<N>(solved<N>(node, context));
        KO_TESU_SIM_FOR_EACH_NUMERIC(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: throw std::logic_error("solveComponents: not a numeric node");
    }
}

Scalar solveScalar(Expr& node, Expr::Context* context) { return solveComponents(node, context).at(0); }

// Reads what an earlier solve left in the node and does not solve it, so a test can look at the
// cache without changing it.
Scalar cachedScalar(const Expr& node) {
    switch (node.getType()->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: return componentsOf<N>(dynamic_cast<const ExprT<TypePrimT<N>>&>(node).getCachedValue()).at(0);
        KO_TESU_SIM_FOR_EACH_SCALAR(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: throw std::logic_error("cachedScalar: not a scalar node");
    }
}

// The result is a bare pointer that holds no reference; whoever created the node must keep it
// alive while the pointer is used.
Ko::Class* solveNode(Expr& node, Expr::Context* context) {
    switch (node.getType()->getId()) {
#define KO_TESU_SIM_CASE(N) \
    case N: return solved<N>(node, context).get();
        KO_TESU_SIM_FOR_EACH_KIND(KO_TESU_SIM_CASE)
#undef KO_TESU_SIM_CASE
        default: throw std::logic_error("solveNode: not a node of a node kind");
    }
}

// The kinds are spelled out here, apart from the list that setNodeLeaf and solveNode expand, so a
// new kind needs an entry in both places.
RefT<Node> makeNodeOfKind(unsigned id) {
    switch (id) {
        case TypeIdNode: return makeNode<Node>();
        case TypeIdBody: return RefT<Node>(makeNode<Body>());
        case TypeIdJoint: return RefT<Node>(makeNode<Joint>());
        case TypeIdObject: return RefT<Node>(makeNode<Object>());
        case TypeIdBuffer: return RefT<Node>(makeNode<Buffer>());
        case TypeIdOperation: return RefT<Node>(makeNode<Operation>());
        case TypeIdPortDrv: return RefT<Node>(makeNode<PortDrv>());
        case TypeIdSensor: return RefT<Node>(makeNode<Sensor>());
        case TypeIdCtrl: return RefT<Node>(makeNode<Ctrl>());
        default: throw std::logic_error("no node kind " + std::to_string(id));
    }
}

// One pool of candidates serves all scalar types. A floating type takes each of them rounded to
// itself, so several can collapse into one value, as 1e39 and 1e300 both become infinity in Float.
// An integer type takes the whole numbers in its range. Duplicates are not removed.
std::vector<Scalar> edgeValues(unsigned id) {
    const long double inf = std::numeric_limits<long double>::infinity();
    // Several entries sit just beside a rounding limit. 16777217 is 2^24 + 1, the first whole
    // number a float cannot hold, and 2^53 + 1 is the same for double. Doubles from 2^63 up are
    // 2048 apart, so 2^63 + 1025 lies just above a midpoint; floats there are 2^40 apart, which
    // 2^63 + 2^39 + 1 probes likewise.
    std::vector<long double> candidates = {0.0L,
                                           -0.0L,
                                           1,
                                           -1,
                                           2,
                                           -2,
                                           0.5L,
                                           -0.5L,
                                           1.5L,
                                           -1.5L,
                                           1.9L,
                                           -1.9L,
                                           300.7L,
                                           40000,
                                           70000,
                                           3e9L,
                                           5e9L,
                                           1e19L,
                                           1e39L,
                                           -1e39L,
                                           1e300L,
                                           1e-300L,
                                           16777217,
                                           two31 + 5,
                                           -two31 - 0.9L,
                                           std::ldexp(1.0L, 53) + 1,
                                           two63 + 1025,
                                           two63 + std::ldexp(1.0L, 39) + 1,
                                           two64,
                                           -two63 - 4096,
                                           inf,
                                           -inf};
    // The limits of every integer type, their neighbours and the powers of
    // two around them.
    for (unsigned bits : {8u, 16u, 32u, 64u}) {
        // For 8 bits p is 256 and h is 128, which gives 254 to 257, 126 to 129 and -129 to -127:
        // the unsigned maximum 255, the signed limits 127 and -128, and the values just outside
        // them.
        const long double p = std::ldexp(1.0L, int(bits)), h = p / 2;
        for (long double v : {p - 2, p - 1, p, p + 1, h - 2, h - 1, h, h + 1, -h - 1, -h, -h + 1})
            candidates.push_back(v);
    }
    // The float and double limits and subnormals.
    for (long double v :
         {(long double)std::numeric_limits<float>::max(), (long double)std::numeric_limits<float>::min(),
          (long double)std::numeric_limits<float>::denorm_min(),
          (long double)std::nextafter(std::numeric_limits<float>::min(), 0.0f),
          (long double)std::numeric_limits<double>::max(), (long double)std::numeric_limits<double>::min(),
          (long double)std::numeric_limits<double>::denorm_min(),
          (long double)std::nextafter(std::numeric_limits<double>::min(), 0.0)}) {
        candidates.push_back(v);
        candidates.push_back(-v);
    }
    std::vector<Scalar> values;
    if (id == TypeIdBool) return {makeScalar(id, 0), makeScalar(id, 1)};
    if (isFloating(id)) {
        for (long double v : candidates) values.push_back(makeScalar(id, v));
        // The candidates hold no NaN, so one of each sign is added for the floating types.
        values.push_back(rounded(id, std::numeric_limits<long double>::quiet_NaN()));
        values.push_back(rounded(id, -std::numeric_limits<long double>::quiet_NaN()));
        return values;
    }
    // For Int8 this gives -2^7 = -128 to 2^7 - 1 = 127, for UInt8 0 to 255. The limits are long
    // double because 2^64 - 1 would round up to 2^64 in a double and let a value out of range
    // through.
    const long double lo = isSigned(id) ? -std::ldexp(1.0L, int(bitsOf(id)) - 1) : 0;
    const long double hi = std::ldexp(1.0L, int(bitsOf(id)) - (isSigned(id) ? 1 : 0)) - 1;
    // The filter keeps the later cast within its defined range: fractions fail the trunc test and
    // infinities the range test. Negative zero is dropped because it would only repeat 0.
    for (long double v : candidates)
        if (v == std::trunc(v) && v >= lo && v <= hi && !(v == 0 && std::signbit(v)))
            values.push_back(makeScalar(id, v));
    return values;
}

Scalar ScalarRandom::next(unsigned id) {
    // These two draws are made for each value, further ones depending on the type and on `pick`.
    // Adding, dropping or reordering a draw changes all later values of the same seed.
    std::uint64_t bits = gen_();
    const unsigned pick = unsigned(gen_() % 4);
    if (id == TypeIdBool) return makeScalar(id, bits & 1);
    if (!isFloating(id)) {
        // Small magnitudes as often as large ones.
        if (pick != 0) bits >>= gen_() % 64;
        // The complement of a small number is a small negative one in a signed type and one near
        // the maximum in an unsigned type: 5 becomes -6 in Int8 and 250 in UInt8 after reduced().
        if (pick == 1) bits = ~bits;
        return reduced(id, Int128(bits));
    }
    if (pick == 0) {
        // Any bit pattern: NaNs, infinities and subnormals included.
        if (id == TypeIdFloat) {
            // A Float uses the low 32 of the drawn bits. memcpy takes them over as a bit pattern,
            // where a cast would convert the number.
            float f;
            std::uint32_t b = std::uint32_t(bits);
            std::memcpy(&f, &b, sizeof f);
            return makeScalar(id, f);
        }
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return makeScalar(id, d);
    }
    // A mantissa of 53 random bits scaled to between 2^-4 and 2^70.
    const long double mantissa = std::ldexp(static_cast<long double>(bits >> 11), -53);
    // The exponent runs from -4 to 70, so the magnitudes reach from fractions to beyond the 64-bit
    // integers, and conversions to integers meet values both inside and outside their range.
    const int exponent = int(gen_() % 75) - 4;
    const long double v = std::ldexp(mantissa, exponent);
    return makeScalar(id, (gen_() & 1) ? -v : v);
}

// The expected result of a cast, worked out from the exact value of the source. Integers go to
// Bool by comparison with zero, to other integers modulo their width and to floating types by
// rounding. Floating values go to integers by truncation through a 32-bit or 64-bit signed step,
// whose out-of-range result is the smallest value of that width.
Scalar refCast(const Scalar& value, unsigned to) {
    const unsigned from = value.id();
    if (!isFloating(from)) {
        const Int128 v = intValue(value);
        if (to == TypeIdBool) return makeScalar(to, v != 0);
        if (!isFloating(to)) return reduced(to, v);
        // From UInt64 2^63 up: the negative of the same bits, rounded, plus
        // 2^64, rounded again.
        if (from == TypeIdUInt64 && v >= Int128(1) << 63) {
            // The two roundings can differ from a single one. For 2^63 + 1025 to Double the
            // negative is -2^63 + 1025, which rounds to -2^63 + 1024. Adding 2^64 gives 2^63 +
            // 1024, a tie that goes to the even 2^63, while rounding once would give 2^63 + 2048.
            const long double first = exactValue(rounded(to, static_cast<long double>(v - (Int128(1) << 64))));
            return rounded(to, first + two64);
        }
        return rounded(to, static_cast<long double>(v));
    }
    const long double v = exactValue(value);
    // There is no truncation before the test, so 0.5 is true, and so is NaN.
    if (to == TypeIdBool) return makeScalar(to, std::isnan(v) || v != 0);
    if (isFloating(to)) return rounded(to, v);
    const Int128 t32 = truncatedIn(v, -two31, two31 - 1, -(Int128(1) << 31));
    const Int128 t64 = truncatedIn(v, -two63, two63 - 1, -(Int128(1) << 63));
    // The upper half of UInt64 lies outside the signed 64-bit step and is handled apart: 1e19
    // stays 1e19, while 2^64 and more, infinity included, gives 2^63. The conversion to Int128
    // runs only below 2^64, so infinity does not reach it. NaN and negative values fall through to
    // t64, where -1.5 becomes -1 and then 2^64 - 1.
    if (to == TypeIdUInt64 && !std::isnan(v) && v >= two63)
        return reduced(to, v < two64 ? Int128(std::trunc(v)) : Int128(1) << 63);
    if (to == TypeIdInt64 || to == TypeIdUInt64) return reduced(to, t64);
    // Signed types up to 32 bits use the 32-bit step and unsigned ones the 64-bit step, and both
    // are then reduced. 300.7 to Int8 is 300 - 256 = 44. 3e9 to Int8 is out of range, so -2^31 is
    // reduced to 0. 5e9 to UInt32 fits 64 bits and gives 5000000000 - 2^32 = 705032704.
    return reduced(to, isSigned(to) ? t32 : t64);
}

// The type in which an operator computes for a given common operand type: Bool and the narrow
// integers widen to 32 bits with their signedness, and the other types stay as they are.
unsigned refNodeType(unsigned common) {
    switch (common) {
        case TypeIdBool:
        case TypeIdInt8:
        case TypeIdInt16:
        case TypeIdInt32: return TypeIdInt32;
        case TypeIdUInt8:
        case TypeIdUInt16:
        case TypeIdUInt32: return TypeIdUInt32;
        default: return common;
    }
}

namespace {

// One IEEE 754 operation in the precision of F.
template <class F>
Scalar floatingOp(RefOp op, F a, F b) {
    // The type of the C++ expression selects the variant alternative, so arithmetic yields a
    // scalar of type F and a comparison a Bool. Division by zero is an ordinary case here with
    // infinity or NaN as its result, unlike the integer path of refArith.
    switch (op) {
        case RefOp::Add: return Scalar(ScalarValue(a + b));
        case RefOp::Sub: return Scalar(ScalarValue(a - b));
        case RefOp::Mul: return Scalar(ScalarValue(a * b));
        case RefOp::Div: return Scalar(ScalarValue(a / b));
        case RefOp::Eq: return Scalar(ScalarValue(Bool(a == b)));
        case RefOp::NEq: return Scalar(ScalarValue(Bool(a != b)));
        case RefOp::LT: return Scalar(ScalarValue(Bool(a < b)));
        case RefOp::LE: return Scalar(ScalarValue(Bool(a <= b)));
        case RefOp::GT: return Scalar(ScalarValue(Bool(a > b)));
        case RefOp::GE: return Scalar(ScalarValue(Bool(a >= b)));
        default: break;
    }
    throw std::logic_error("no floating remainder, bit operator or shift");
}

} // namespace

// Both operands must already be in the node's type; callers convert them with refCast first. An
// empty result stands for an integer division or remainder by zero, which checkScalarOperator
// expects to see as an error of the node.
std::optional<Scalar> refArith(RefOp op, const Scalar& a, const Scalar& b) {
    const unsigned id = a.id();
    if (b.id() != id ||
        (id != TypeIdInt32 && id != TypeIdUInt32 && id != TypeIdInt64 && id != TypeIdUInt64 && !isFloating(id)))
        throw std::logic_error("refArith: not two values of one node type");
    if (id == TypeIdFloat) return floatingOp(op, std::get<float>(a.value), std::get<float>(b.value));
    if (id == TypeIdDouble) return floatingOp(op, std::get<double>(a.value), std::get<double>(b.value));
    // Exact: sums, differences and quotients of 64-bit values fit 128 bits,
    // and so do products, taken unsigned modulo 2^128.
    const Int128 x = intValue(a), y = intValue(b);
    switch (op) {
        case RefOp::Add: return reduced(id, x + y);
        case RefOp::Sub: return reduced(id, x - y);
        // The product of two UInt64 maxima exceeds the signed 128-bit range, whose overflow is
        // undefined, so the multiplication is unsigned. The low bits that reduced() keeps are the
        // same for signed operands.
        case RefOp::Mul: return reduced(id, Int128(UInt128(x) * UInt128(y)));
        case RefOp::Div:
        case RefOp::Mod: {
            if (y == 0) return std::nullopt;
            // C++ division truncates toward zero.
            const Int128 q = x / y;
            // The remainder takes the sign of the dividend: -7 and 2 give the quotient -3 and the
            // remainder -7 + 6 = -1. The smallest Int64 divided by -1 is 2^63, which fits 128 bits
            // and reduces to the smallest Int64 again, where a 64-bit division would overflow.
            return reduced(id, op == RefOp::Div ? q : x - y * q);
        }
        case RefOp::Eq: return Scalar(ScalarValue(Bool(x == y)));
        case RefOp::NEq: return Scalar(ScalarValue(Bool(x != y)));
        case RefOp::LT: return Scalar(ScalarValue(Bool(x < y)));
        case RefOp::LE: return Scalar(ScalarValue(Bool(x <= y)));
        case RefOp::GT: return Scalar(ScalarValue(Bool(x > y)));
        case RefOp::GE: return Scalar(ScalarValue(Bool(x >= y)));
        case RefOp::BitAnd: return reduced(id, x & y);
        case RefOp::BitOr: return reduced(id, x | y);
        case RefOp::BitXor: return reduced(id, x ^ y);
        case RefOp::ShL:
        case RefOp::ShR: {
            // The count is taken modulo the width of the type, through unsigned so that a negative
            // one works as well: for 32 bits 33 shifts by 1 and -1 by 31.
            const unsigned n = unsigned(UInt128(y) & (bitsOf(id) - 1));
            // The right shift works on the exact signed value and so fills with the sign for
            // signed types and with zeros for unsigned ones: -8 >> 1 is -4.
            return reduced(id, op == RefOp::ShL ? Int128(UInt128(x) << n) : x >> n);
        }
    }
    return std::nullopt;
}

Scalar refArithOf(RefOp op, const Scalar& a, const Scalar& b) {
    const std::optional<Scalar> r = refArith(op, a, b);
    // For callers that need a value in any case. An integer division by zero at this point is a
    // mistake in the test's input, not an outcome to compare.
    if (!r) throw std::logic_error("refArithOf: division by zero");
    return *r;
}

namespace {

// The value with the other sign bit, NaN payload and all.
template <class F>
F flipSign(F v) {
    // copysign changes nothing but the sign bit, so 0.0 becomes -0.0; subtracting from zero would
    // give 0.0.
    return std::copysign(v, std::signbit(v) ? F(1) : F(-1));
}

} // namespace

Scalar refBitNot(const Scalar& a) {
    // Bool is refused because reduced() compares it with zero: the complement of either 0 or 1 is
    // nonzero in 128 bits, so both would come out true.
    if (isFloating(a.id()) || a.id() == TypeIdBool) throw std::logic_error("refBitNot: not an integer");
    return reduced(a.id(), ~intValue(a));
}

Scalar refNeg(const Scalar& a) {
    switch (a.id()) {
        case TypeIdInt32:
        // The negation is exact in 128 bits, and the smallest value wraps onto itself: -(-2^31) =
        // 2^31 reduces to -2^31 in Int32.
        case TypeIdInt64: return reduced(a.id(), -intValue(a));
        case TypeIdFloat: return Scalar(ScalarValue(flipSign(std::get<float>(a.value))));
        case TypeIdDouble: return Scalar(ScalarValue(flipSign(std::get<double>(a.value))));
        default: throw std::logic_error("refNeg: no negation node of " + std::to_string(a.id()));
    }
}

namespace {

Scalar mulOf(const Scalar& a, const Scalar& b) { return refArithOf(RefOp::Mul, a, b); }
Scalar addOf(const Scalar& a, const Scalar& b) { return refArithOf(RefOp::Add, a, b); }
Scalar subOf(const Scalar& a, const Scalar& b) { return refArithOf(RefOp::Sub, a, b); }

// ((a0·b0 ± a1·b1) ± a2·b2) ± a3·b3 over the components of a at `ia` and
// of b at `ib`, each ± a subtraction where `minus` says so.
Scalar sumOfProducts(const std::vector<Scalar>& a, const unsigned (&ia)[4], const std::vector<Scalar>& b,
                     const unsigned (&ib)[4], const bool (&minus)[3]) {
    // Each product and each partial sum is rounded to the operand type before the next step, so
    // the order of the terms is part of the expected result. With the products 16777216, 1, 1 and
    // 0 in Float, each added 1 is lost to rounding and the sum stays 16777216.
    Scalar sum = mulOf(a.at(ia[0]), b.at(ib[0]));
    for (unsigned k = 1; k < 4; ++k) {
        const Scalar product = mulOf(a.at(ia[k]), b.at(ib[k]));
        sum = minus[k - 1] ? subOf(sum, product) : addOf(sum, product);
    }
    return sum;
}

} // namespace

// Component 0 is the scalar part, followed by i, j and k. Each row pairs p in its stored order
// with a permutation of q. As a check, i times j has p1 = 1 and q2 = 1, which meet in the last row
// with a plus sign and give k.
std::vector<Scalar> refHamilton(const std::vector<Scalar>& p, const std::vector<Scalar>& q) {
    return {sumOfProducts(p, {0, 1, 2, 3}, q, {0, 1, 2, 3}, {true, true, true}),
            sumOfProducts(p, {0, 1, 2, 3}, q, {1, 0, 3, 2}, {false, false, true}),
            sumOfProducts(p, {0, 1, 2, 3}, q, {2, 3, 0, 1}, {true, false, false}),
            sumOfProducts(p, {0, 1, 2, 3}, q, {3, 2, 1, 0}, {false, true, false})};
}

// The matrix is read row by row, row i beginning at index 4 * i. The vector needs all four
// components, since at() throws for a shorter one.
std::vector<Scalar> refMatVec(const std::vector<Scalar>& m, const std::vector<Scalar>& v) {
    std::vector<Scalar> r;
    for (unsigned i = 0; i < 4; ++i)
        r.push_back(sumOfProducts(m, {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, v, {0, 1, 2, 3}, {false, false, false}));
    return r;
}

// Entry (i, j) combines row i of `a` with column j of `b`, whose entries lie four apart, and the
// result is stored row by row too. Entry (1, 2) uses a[4..7] with b[2], b[6], b[10] and b[14] and
// becomes c[6].
std::vector<Scalar> refMatMul(const std::vector<Scalar>& a, const std::vector<Scalar>& b) {
    std::vector<Scalar> c;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            c.push_back(sumOfProducts(a, {4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3}, b, {j, 4 + j, 8 + j, 12 + j},
                                      {false, false, false}));
    return c;
}

std::string className(const Expr& node) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, which is why the deleter is free and not
    // delete. On failure it returns null, and the mangled name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(node).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 ? std::string(name.get()) : std::string(typeid(node).name());
}

// Must match the demangler's output character for character, including the "u" after each number
// and the space between the closing brackets, because runTypeRules compares it with className as
// text.
std::string castClassName(unsigned from, unsigned to) {
    return "Ko::Tesu::Sim::ExprCastT<Ko::Tesu::Sim::TypePrimT<" + std::to_string(from) +
           "u>, Ko::Tesu::Sim::TypePrimT<" + std::to_string(to) + "u> >";
}

void runTypeRules(const std::string& name, const RuleBuilder& build, const std::vector<TypeRuleRow>& rows,
                  bool resultIsOperand) {
    std::uint32_t line = 0;
    for (const TypeRuleRow& row : rows) {
        // The row number, counted from 1, serves as the source line given to the builder. Errors
        // and inserted casts must carry it, which ties them to their row.
        ++line;
        std::string ids;
        for (unsigned id : row.operands) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        SCOPED_TRACE(name + "(" + ids + ")");
        std::vector<RefT<Expr>> operands;
        for (unsigned id : row.operands) operands.push_back(makeOperand(id));
        SimSink sink;
        const RefT<Expr> result = build(at(line), operands, sink.errors);
        // A refused row expects no node, exactly the listed error texts, and the row's line on
        // each of them.
        if (row.result == TypeIdNone) {
            EXPECT_FALSE(result.getClass());
            EXPECT_EQ(row.errors, sink.texts());
            EXPECT_EQ(std::vector<std::uint32_t>(row.errors.size(), line), sink.lines);
            continue;
        }
        ASSERT_TRUE(result.getClass());
        EXPECT_EQ(std::vector<std::string>(), sink.texts());
        const Expr& node = *static_cast<Expr*>(result.getClass());
        EXPECT_EQ(row.result, unsigned(node.getType()->getId()));
        // Guards the indexing of castTo below. A failed ASSERT returns from the function, so the
        // remaining rows are not run.
        ASSERT_EQ(row.operands.size(), row.castTo.size());
        for (std::size_t k = 0; k < operands.size(); ++k) {
            // Some builders return the operand itself, converted if need be, instead of a node
            // above it; `resultIsOperand` then checks the result in place of an argument.
            const RefT<Expr> got = resultIsOperand ? result : node.getArg(unsigned(k));
            ASSERT_TRUE(got.getClass()) << "operand " << k;
            const Expr& arg = *static_cast<Expr*>(got.getClass());
            // TypeIdNone means that no cast is expected, so the argument has to be the very same
            // object as the operand. Otherwise it has to be a cast node whose single argument is
            // that object.
            if (row.castTo[k] == TypeIdNone) {
                EXPECT_EQ(operands[k].getClass(), got.getClass()) << "operand " << k << " itself";
                continue;
            }
            EXPECT_EQ(castClassName(row.operands[k], row.castTo[k]), className(arg)) << "operand " << k;
            EXPECT_EQ(1u, arg.getNumArgs());
            EXPECT_EQ(operands[k].getClass(), arg.getArg(0).getClass()) << "operand " << k;
            EXPECT_EQ(row.castTo[k], unsigned(arg.getType()->getId()));
            EXPECT_EQ(line, arg.getSrcRef().line);
        }
    }
}

} // namespace Ko::Tesu::Sim::TestSupport

namespace Ko::Tesu::Sim::TestSupport {

std::string operandTypeText(unsigned id) { return makeOperand(id)->getType()->getText(); }

// `nodeTypes` gives the type in which the node takes each operand. An operand that already has it
// gets TypeIdNone, the mark for no cast; at() throws if the list is shorter than the operands.
TypeRuleRow acceptedRow(const std::vector<unsigned>& operands, unsigned result,
                        const std::vector<unsigned>& nodeTypes) {
    TypeRuleRow row;
    row.operands = operands;
    row.result = result;
    for (std::size_t k = 0; k < operands.size(); ++k)
        row.castTo.push_back(operands[k] == nodeTypes.at(k) ? unsigned(TypeIdNone) : nodeTypes[k]);
    return row;
}

// Covers the 35 x 35 = 1225 pairs of type ids, the right operand running fastest, so the pair (1,
// 0) is row 36. The order of the branches decides which type the error names: a left operand
// beyond the scalars comes before a right one, and for a floating pair the left type is named even
// if only the right one is floating.
std::vector<TypeRuleRow> integerOperatorRows() {
    std::vector<TypeRuleRow> rows;
    for (unsigned l = 0; l < 35; ++l)
        for (unsigned r = 0; r < 35; ++r) {
            const unsigned common = std::max(l, r);
            if (l > TypeIdDouble) {
                rows.push_back(refusedRow({l, r}, operandTypeText(l)));
            } else if (r > TypeIdDouble) {
                rows.push_back(refusedRow({l, r}, operandTypeText(r)));
            } else if (common == TypeIdFloat || common == TypeIdDouble) {
                rows.push_back(refusedRow({l, r}, operandTypeText(l)));
            } else {
                const unsigned node = refNodeType(common);
                rows.push_back(acceptedRow({l, r}, node, {node, node}));
            }
        }
    return rows;
}

// Leaves `result` and `castTo` at their defaults; runTypeRules treats the row as refused only
// while that default result is TypeIdNone.
TypeRuleRow refusedRow(const std::vector<unsigned>& operands, const std::string& text) {
    TypeRuleRow row;
    row.operands = operands;
    row.errors = {"Type mismatch!\n(Type " + text + " not accepted.)"};
    return row;
}

// Builds one node over two leaves and solves it again for each pair of values, so a result left
// over from the pair before would show as a mismatch. The expected value comes from refArith on
// the operands converted with refCast.
void checkScalarOperator(RefOp op, const OperatorBuilder& build, unsigned a, unsigned b, unsigned numRandom) {
    const std::string name = Ko::getText(TypeId(a)) + std::string(" and ") + Ko::getText(TypeId(b));
    SCOPED_TRACE(name);
    RefT<Expr> left = makeOperand(a), right = makeOperand(b);
    SimSink sink;
    const RefT<Expr> node = build(at(3), left, right, sink.errors);
    ASSERT_TRUE(node.getClass());
    // The operands' type: the result's, but for a comparison.
    const unsigned type = static_cast<Expr*>(node->getArg(0).getClass())->getType()->getId();
    std::vector<std::pair<Scalar, Scalar>> pairs;
    for (const Scalar& x : edgeValues(a))
        for (const Scalar& y : edgeValues(b)) pairs.emplace_back(x, y);
    const std::size_t numEdges = pairs.size();
    // The seed is derived from the two types, so a run repeats exactly and each pair of types gets
    // a sequence of its own.
    ScalarRandom random(0x0a11 + a * 16 + b);
    for (unsigned i = 0; i < numRandom; ++i) pairs.emplace_back(random.next(a), random.next(b));
    Expr::Context context;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [x, y] = pairs[i];
        setLeaf(*left, x);
        setLeaf(*right, y);
        const std::optional<Scalar> want = refArith(op, refCast(x, type), refCast(y, type));
        // Edge pairs are solved with a Step and random pairs through the context, so one run
        // covers both solve overloads.
        Expr::Context* through = i < numEdges ? nullptr : &context;
        if (!want) {
            try {
                solveScalar(*node, through);
                ADD_FAILURE() << toText(x) << ", " << toText(y) << ": no division by zero";
            } catch (const Sim::Error& e) {
                EXPECT_EQ("Division by zero!", e.text);
                EXPECT_EQ(3u, e.srcRef.line);
            }
            // After a failed solve the node must still count as modified; otherwise the next solve
            // could return an old cached value instead of raising the error again.
            ASSERT_TRUE(node->isModified());
            continue;
        }
        const Scalar got = solveScalar(*node, through);
        ASSERT_TRUE(sameScalar(*want, got))
            << toText(x) << ", " << toText(y) << ": " << toText(got) << ", not " << toText(*want);
    }
}

// Like checkScalarOperator, but for operators that work on each component by itself, and solved
// with a Step only. The node's own type gives the number of components and their type, so the
// operator must not be a comparison.
void checkComponentwise(RefOp op, const OperatorBuilder& build, unsigned a, unsigned b, unsigned numRandom) {
    SCOPED_TRACE(Ko::getText(TypeId(a)) + std::string(" and ") + Ko::getText(TypeId(b)));
    RefT<Expr> left = makeOperand(a), right = makeOperand(b);
    SimSink sink;
    const RefT<Expr> node = build(at(3), left, right, sink.errors);
    ASSERT_TRUE(node.getClass());
    const unsigned type = node->getType()->getId(), n = numComponents(type), id = componentId(type);
    const std::vector<Scalar> edgesA = edgeValues(componentId(a)), edgesB = edgeValues(componentId(b));
    ScalarRandom random(0xc0ff + a * 32 + b);
    // Every edge value passes through every position, against edge values
    // of the other operand; then random components.
    const std::size_t numEdgeRounds = std::max(edgesA.size(), edgesB.size());
    // The two operands walk through their edge lists at different strides, so changing pairs of
    // edge values meet. In round 1 components 0 and 1 of the left operand take edges 1 and 6,
    // those of the right one edges 3 and 4. Rounds past the longer list use random values.
    for (std::size_t round = 0; round < numEdgeRounds + numRandom; ++round) {
        std::vector<Scalar> x, y;
        for (unsigned i = 0; i < numComponents(a); ++i)
            x.push_back(round < numEdgeRounds ? edgesA[(round + i * 5) % edgesA.size()] : random.next(componentId(a)));
        for (unsigned i = 0; i < numComponents(b); ++i)
            y.push_back(round < numEdgeRounds ? edgesB[(round * 3 + i) % edgesB.size()] : random.next(componentId(b)));
        setLeaf(*left, x);
        setLeaf(*right, y);
        const std::vector<Scalar> got = solveComponents(*node);
        ASSERT_EQ(n, got.size());
        for (unsigned i = 0; i < n; ++i) {
            // An operand with a single component is a scalar that applies to every position, as
            // when a vector is multiplied by a number.
            const Scalar& xi = x[x.size() == 1 ? 0 : i];
            const Scalar& yi = y[y.size() == 1 ? 0 : i];
            const Scalar want = refArithOf(op, refCast(xi, id), refCast(yi, id));
            ASSERT_TRUE(sameScalar(want, got[i]))
                << "component " << i << " of " << toText(xi) << ", " << toText(yi) << ": " << toText(got[i]);
        }
    }
}

} // namespace Ko::Tesu::Sim::TestSupport
