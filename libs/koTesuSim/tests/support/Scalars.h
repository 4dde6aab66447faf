// The oracle of the conversion and operator tests: scalar values tagged with
// their type id, leaves and node results read and written by type id,
// operands of every type, edge and seeded random values, the reference
// conversions, and the runner of type-rule tables.
#pragma once

#include <koTesuSim/expr/Expr.h>
#include <koUtil/Bool.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace Ko::Tesu::Sim {
class Node;
}

namespace Ko::Tesu::Sim::TestSupport {

/// A value of a scalar type, Bool (id 0) to Double (id 10): the variant's
/// index is the type id.
using ScalarValue = std::variant<Bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                 std::uint32_t, std::int64_t, std::uint64_t, float, double>;

/// A tagged scalar value.
struct Scalar {
    ScalarValue value;

    Scalar() = default;
    explicit Scalar(const ScalarValue& v) : value(v) {}

    unsigned id() const { return unsigned(value.index()); }
};

/// The scalar of type `id` (0 to 10) that holds `v`, which must be
/// representable in it up to the rounding of a float or double; long double
/// holds every value of every scalar type, NaN and -0 included.
Scalar makeScalar(unsigned id, long double v);

/// Same type and value; floating values bit for bit (-0 is not +0), but any
/// two NaNs are the same.
bool sameScalar(const Scalar& a, const Scalar& b);

/// "int8 -56", "double -0", "float nan": for messages.
std::string toText(const Scalar& s);
void PrintTo(const Scalar& s, std::ostream* os);

/// Components of the types 0 to 21: one for a scalar, 2 to 4 for vectors and
/// quaternions (storage order, w first for a quaternion), 16 for matrices.
unsigned numComponents(unsigned id);
/// The type id of the components of type `id` (0 to 21): itself for a
/// scalar, Float for the F types, Double for the others.
unsigned componentId(unsigned id);

/// A variable leaf (TestSupport::LeafT) of type `id`, 0 to 30, holding its
/// zero value; an array, tuple, struct or function leaf for 31 to 34 (int32[],
/// ( int32, double ), { double x, y; }, int32(int32)).
RefT<Expr> makeOperand(unsigned id);
/// A leaf of the scalar's type holding it.
RefT<Expr> makeScalarLeaf(const Scalar& value);
/// Sets a leaf of type 0 to 21 (except String) to `components` (as
/// numComponents, each of type componentId); marks its readers.
void setLeaf(Expr& leaf, const std::vector<Scalar>& components);
void setLeaf(Expr& leaf, const Scalar& value);
/// Sets a leaf of a node kind (22 to 30) to a pointer to `node` (null: the
/// empty pointer); marks its readers.
void setNodeLeaf(Expr& leaf, Node* node);

/// Solves a node of type 0 to 21 (except String), with `context` when given,
/// else with a Step, and gives its value's components.
std::vector<Scalar> solveComponents(Expr& node, Expr::Context* context = nullptr);
/// The value of a node of a scalar type.
Scalar solveScalar(Expr& node, Expr::Context* context = nullptr);
/// The value that a node of a scalar type holds in its cache, not solved.
Scalar cachedScalar(const Expr& node);
/// The node designated by the value of a node of a node kind (22 to 30);
/// null when it is empty or its node is gone.
Ko::Class* solveNode(Expr& node, Expr::Context* context = nullptr);

/// A node of kind `id` (22 Node to 30 Ctrl) made by makeNode.
RefT<Node> makeNodeOfKind(unsigned id);

/// The edge values of a scalar type: zero and its sign, ±1, the limits and
/// their neighbours, powers of two around the integer ranges and what lies
/// next to them, halves, the float and double limits, subnormals,
/// infinities and NaN, as far as the type holds them.
std::vector<Scalar> edgeValues(unsigned id);

/// Seeded random scalars: integers of every magnitude, floating values of
/// every bit pattern and, more often, of magnitudes around the integer
/// ranges.
class ScalarRandom {
public:
    explicit ScalarRandom(std::uint64_t seed) : gen_(seed) {}

    Scalar next(unsigned id);

private:
    std::mt19937_64 gen_;
};

/// The conversion of a scalar to type `to` (0 to 10), computed exactly and
/// independently of the library: the cast nodes must give it.
Scalar refCast(const Scalar& value, unsigned to);

/// The arithmetic operations and comparisons of two scalars, for the
/// reference below.
enum class RefOp { Add, Sub, Mul, Div, Mod, Eq, NEq, LT, LE, GT, GE, BitAnd, BitOr, BitXor, ShL, ShR };

/// The type of the numeric node that computes in the common scalar type
/// `common` (0 to 10): Int32 for Bool, Int8, Int16 and Int32, UInt32 for
/// UInt8, UInt16 and UInt32, the type itself for the others.
unsigned refNodeType(unsigned common);

/// `op` of two scalars of one node type (Int32, UInt32, Int64, UInt64,
/// Float, Double), computed independently of the library: integers exactly
/// and then reduced modulo 2^32 or 2^64 (so the most negative value divided
/// by -1 is itself and its remainder 0), division truncating toward zero,
/// the remainder a - b·q with the dividend's sign; floating values by one
/// IEEE 754 operation in their precision. A comparison gives a Bool: the
/// exact order of integers, IEEE 754's of floating values (false with a
/// NaN but for NEq). Bit operators and shifts take integers only: their
/// bits as two's complement, the count of a shift reduced modulo the width
/// (its low five or six bits), a right shift of a negative value arithmetic.
/// Empty for an integer division or remainder by zero,
/// where the nodes throw.
std::optional<Scalar> refArith(RefOp op, const Scalar& a, const Scalar& b);
/// `op` that is defined for the operands (no integer division by zero).
Scalar refArithOf(RefOp op, const Scalar& a, const Scalar& b);
/// ~a of an Int32, UInt32, Int64 or UInt64: every bit inverted.
Scalar refBitNot(const Scalar& a);
/// -a of an Int32, Int64, Float or Double: integers reduced modulo 2^32 or
/// 2^64, floating values with the sign bit flipped (NaN payloads kept).
Scalar refNeg(const Scalar& a);

/// The products of the composite types over their components (all Float or
/// all Double), each sum formed left to right as written:
/// the Hamilton product p ⊗ q of two quaternions (w first),
/// r0 = ((p0·q0 − p1·q1) − p2·q2) − p3·q3,
/// r1 = ((p0·q1 + p1·q0) + p2·q3) − p3·q2,
/// r2 = ((p0·q2 − p1·q3) + p2·q0) + p3·q1,
/// r3 = ((p0·q3 + p1·q2) − p2·q1) + p3·q0;
std::vector<Scalar> refHamilton(const std::vector<Scalar>& p, const std::vector<Scalar>& q);
/// a 4×4 matrix (row by row) times a column 4-vector,
/// r[i] = ((m[4i]·v0 + m[4i+1]·v1) + m[4i+2]·v2) + m[4i+3]·v3;
std::vector<Scalar> refMatVec(const std::vector<Scalar>& m, const std::vector<Scalar>& v);
/// the product of two 4×4 matrices,
/// c[4i+j] = ((a[4i]·b[j] + a[4i+1]·b[4+j]) + a[4i+2]·b[8+j]) + a[4i+3]·b[12+j].
std::vector<Scalar> refMatMul(const std::vector<Scalar>& a, const std::vector<Scalar>& b);

/// The demangled name of the node's class, such as
/// "Ko::Tesu::Sim::ExprCastT<Ko::Tesu::Sim::TypePrimT<5u>, Ko::Tesu::Sim::TypePrimT<0u> >".
std::string className(const Expr& node);
/// The name of the class of the cast node from type `from` to `to`.
std::string castClassName(unsigned from, unsigned to);

/// One row of a type-rule table: a builder's operands by type id and what it
/// gives for them.
struct TypeRuleRow {
    std::vector<unsigned> operands; //!< type ids 0 to 34
    unsigned result = TypeIdNone;   //!< the result's type id; TypeIdNone: refused
    /// Per operand of an accepted row: TypeIdNone when the node takes the
    /// operand itself, else the type a cast node over it converts to.
    std::vector<unsigned> castTo;
    std::vector<std::string> errors; //!< of a refused row: the texts reported, in order
};

/// A builder under test, making its node from the operands at `where`.
using RuleBuilder =
    std::function<RefT<Expr>(const SrcRef& where, const std::vector<RefT<Expr>>& operands, ErrorManager& errors)>;

/// Runs every row over fresh operands (makeOperand) at a source reference of
/// its own: an accepted row must give a node of the result type, reporting
/// nothing, whose operands are the given ones or cast nodes over them (of
/// the class of the pair, at that source reference); a refused row must
/// give an empty reference and report its texts at that source reference.
/// With `resultIsOperand` (the cast builders) the result itself stands for
/// its one converted operand.
void runTypeRules(const std::string& name, const RuleBuilder& build, const std::vector<TypeRuleRow>& rows,
                  bool resultIsOperand = false);

/// The text that names the type of an operand of type id `id` (makeOperand)
/// in "Type <type> not accepted.": the type's own text ("vec3F",
/// "int32[]").
std::string operandTypeText(unsigned id);
/// A row of an accepted pair: the result type and the type of each operand
/// in the node (an operand of that type already is taken itself).
TypeRuleRow acceptedRow(const std::vector<unsigned>& operands, unsigned result, const std::vector<unsigned>& nodeTypes);
/// A row of a refused pair, reported once as "Type <text> not accepted.".
TypeRuleRow refusedRow(const std::vector<unsigned>& operands, const std::string& text);

/// The rows of the operators of two integers (remainder, bit operators,
/// shifts) over every pair of ids 0 to 34: the type rule names a left, else
/// a right type beyond Double; a floating common type names the left type,
/// integer or not; an integer one gives its node type.
std::vector<TypeRuleRow> integerOperatorRows();

/// A two-operand operator builder (newExprAdd and the like).
using OperatorBuilder =
    std::function<RefT<Expr>(const SrcRef& where, const RefT<Expr>& a, const RefT<Expr>& b, ErrorManager& errors)>;

/// Checks the node that `build` makes over a leaf of scalar type `a` and
/// one of scalar type `b` (0 to 10): over every pair of their edge values
/// and `numRandom` seeded random pairs, its value must be `op` of both
/// values converted to the type of the node's operands by refCast
/// (refArith), and where
/// refArith has none the solve must throw "Division by zero!" at the node's
/// source reference. Random pairs are solved through a context.
void checkScalarOperator(RefOp op, const OperatorBuilder& build, unsigned a, unsigned b, unsigned numRandom);

/// Checks the node that `build` makes over a leaf of type `a` and one of
/// type `b` (scalars, vectors and quaternions, 0 to 19 but String),
/// component by component: over rounds of edge and seeded random
/// components, component i of its value must be `op` of the operands'
/// components i, each converted to the node's component type by refCast, a
/// scalar operand standing at every position.
void checkComponentwise(RefOp op, const OperatorBuilder& build, unsigned a, unsigned b, unsigned numRandom);

} // namespace Ko::Tesu::Sim::TestSupport
