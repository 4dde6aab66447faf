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

} // namespace Ko::Tesu::Sim::TestSupport
