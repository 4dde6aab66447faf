// Constants, node constants, function values and the tuple and struct
// initialisers, which solve their components into packed members.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include "internal/ExprConstImpl.h"

#include <algorithm>

namespace Ko::Tesu::Sim {

// Supplies leaf nodes that carry a fixed value, and initialisers that assemble a packed tuple or
// struct from component expressions. A leaf returns itself when copied, while an initialiser
// copies its components through the map into a new node. Initialisers connect to their components
// on construction, so a later change marks them; build then solves the components into the
// members' offsets and caches the tuple until the next mark.
const char* const _ErrorNoFunc = "[Ko::Tesu::Sim::ErrorNoFunc]Function is missing!";

// Constants.

template <unsigned N>
ExprConstT<TypePrimT<N>>::ExprConstT(const SrcRef& srcRef, const Value& value) : Expr0T<TypePrimT<N>>(srcRef) {
    this->value_ = value;
}

template <unsigned N>
RefT<Expr> ExprConstT<TypePrimT<N>>::newInstance(const Expr::Map&) const {
    // With no operands for the map to replace, the copy can be this same node; the const_cast is
    // needed because the reference holds a non-const Expr.
    return RefT<Expr>(const_cast<ExprConstT*>(this));
}

// The template bodies above are visible only in this source, so a further kind of constant needs
// its own line here.
template class ExprConstT<TypePrimT<TypeIdBool>>;
template class ExprConstT<TypePrimT<TypeIdInt32>>;
template class ExprConstT<TypePrimT<TypeIdUInt32>>;
template class ExprConstT<TypePrimT<TypeIdInt64>>;
template class ExprConstT<TypePrimT<TypeIdUInt64>>;
template class ExprConstT<TypePrimT<TypeIdFloat>>;
template class ExprConstT<TypePrimT<TypeIdDouble>>;
template class ExprConstT<TypePrimT<TypeIdString>>;
template class ExprConstT<TypePrimT<TypeIdNode>>;
template class ExprConstT<TypePrimT<TypeIdBody>>;
template class ExprConstT<TypePrimT<TypeIdJoint>>;
template class ExprConstT<TypePrimT<TypeIdObject>>;
template class ExprConstT<TypePrimT<TypeIdBuffer>>;
template class ExprConstT<TypePrimT<TypeIdOperation>>;
template class ExprConstT<TypePrimT<TypeIdPortDrv>>;
template class ExprConstT<TypePrimT<TypeIdSensor>>;
template class ExprConstT<TypePrimT<TypeIdCtrl>>;

template RefT<Expr> detail::newNodeConst<TypeIdNode>(const SrcRef&, const RefT<Node>&);

RefT<Expr> newExprConst(const SrcRef& srcRef, const RefT<Node>& node, ErrorManager&) {
    // A missing node gives an empty expression and reports no error.
    if (!node) return RefT<Expr>();
    // The constant takes the most specific type the node reports, so a joint becomes a joint
    // constant; other ids fall back to the general node type.
    switch (node->getTypeId()) {
        case TypeIdBody: return detail::newNodeConst<TypeIdBody>(srcRef, node);
        case TypeIdJoint: return detail::newNodeConst<TypeIdJoint>(srcRef, node);
        case TypeIdObject: return detail::newNodeConst<TypeIdObject>(srcRef, node);
        case TypeIdBuffer: return detail::newNodeConst<TypeIdBuffer>(srcRef, node);
        case TypeIdOperation: return detail::newNodeConst<TypeIdOperation>(srcRef, node);
        case TypeIdPortDrv: return detail::newNodeConst<TypeIdPortDrv>(srcRef, node);
        case TypeIdSensor: return detail::newNodeConst<TypeIdSensor>(srcRef, node);
        case TypeIdCtrl: return detail::newNodeConst<TypeIdCtrl>(srcRef, node);
        default: return detail::newNodeConst<TypeIdNode>(srcRef, node);
    }
}

// Function values.

namespace {
// Runs inside the base initialiser of ExprConstFunc, where the function's type is already needed,
// so a missing function throws before the node exists.
const RefT<TypeFunc>& funcType(const SrcRef& srcRef, const PtrT<Func>& func) {
    Ko::Class* obj = func.getClass();
    if (!obj) throw Error(srcRef, Ko::getLocText(_ErrorNoFunc));
    return static_cast<Func*>(obj)->getType();
}
} // namespace

ExprConstFunc::ExprConstFunc(const SrcRef& srcRef, const PtrT<Func>& func)
    : Expr0T<TypeFunc>(srcRef, funcType(srcRef, func)) {
    value_ = func;
}

ExprConstFunc::~ExprConstFunc() = default;

RefT<Expr> ExprConstFunc::newInstance(const Expr::Map&) const { return RefT<Expr>(const_cast<ExprConstFunc*>(this)); }

// Initialisers.

namespace detail {

template <class T>
ExprInitT<T>::ExprInitT(const SrcRef& srcRef, const RefT<T>& type) : ExprT<T>(srcRef, type) {}

template <class T>
ExprInitT<T>::~ExprInitT() {
    // Hands the components over one by one, last first, instead of leaving them to the vector's
    // destructor: releaseOperand queues nested releases, so deeply nested initialisers do not
    // exhaust the stack.
    for (std::size_t i = components_.size(); i-- > 0;)
        if (components_[i]) releaseOperand(std::move(components_[i]));
}

template <class T>
unsigned ExprInitT<T>::getNumArgs() const {
    return unsigned(components_.size());
}

template <class T>
RefT<Expr> ExprInitT<T>::getArg(unsigned index) const {
    return index < components_.size() ? components_[index] : RefT<Expr>();
}

template <class T>
void ExprInitT<T>::setComponents(std::vector<RefT<Expr>> components) {
    // Meant for one call per node, from a constructor: components set earlier would not be
    // disconnected. The new ones are stored first, then connected, and the node is marked so that
    // the next build solves them.
    components_ = std::move(components);
    for (const RefT<Expr>& c : components_)
        if (Ko::Class* obj = c.getClass()) this->connect(*static_cast<Expr*>(obj));
    this->markSelf();
}

template <class T>
std::vector<RefT<Expr>> ExprInitT<T>::copyComponents(const Expr::Map& map) const {
    std::vector<RefT<Expr>> copies;
    copies.reserve(components_.size());
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Ko::Class* obj = components_[i].getClass();
        if (!obj) {
            // The empty slot is kept, since a component finds its member type and offset by its
            // index.
            copies.emplace_back();
            continue;
        }
        const Expr& component = *static_cast<Expr*>(obj);
        RefT<Expr> copy = component.newInstance(map);
        // A parameter that the map replaces with a node of another type
        // leaves the component empty, as it leaves an operand empty: its
        // value would be written into bytes laid out for the member's type.
        if (copy && component.isPlaceholder() && this->type_ && i < this->type_->getMemberTypes().size()) {
            const RefT<Type>& member = this->type_->getMemberTypes()[i];
            const RefT<Type> type = copy->getType();
            // A replacement without a type counts as a mismatch too. A member without a type lets
            // the copy through, because build writes nothing for it.
            if (member && (!type || !(*type == *member))) copy = RefT<Expr>();
        }
        copies.push_back(std::move(copy));
    }
    return copies;
}

template <class T>
template <class S>
const Tuple& ExprInitT<T>::build(S& s) {
    if (!this->isModified()) return this->value_;
    const RefT<T>& type = this->type_;
    if (!type) {
        // Without a type there is no layout to fill, so the held value stands. The mark is still
        // cleared, as setModified stops at a marked node and would not pass on later changes.
        this->clearModified();
        return this->value_;
    }
    // Solving goes into a new tuple, not into value_: if a component throws, the cached value and
    // the mark stay as they were, and the next call solves again.
    Tuple value{RefT<TypeTuple>(type)};
    char* data = value.getData();
    const std::vector<RefT<Type>>& members = type->getMemberTypes();
    // Surplus components are not solved, and members without a component are not written.
    const std::size_t n = std::min(members.size(), components_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // A member without a type has no bytes to write into.
        Ko::Class* obj = components_[i].getClass();
        // The component writes straight into its member's bytes: after a first member of 4 bytes,
        // the second component lands at data + 4.
        if (obj && members[i]) static_cast<Expr*>(obj)->solveTo(data + type->getOffset(unsigned(i)), s);
    }
    this->value_ = std::move(value);
    this->clearModified();
    return this->value_;
}

template class ExprInitT<TypeTuple>;
template class ExprInitT<TypeStruct>;

} // namespace detail

namespace {
std::vector<RefT<Type>> typesOf(const std::vector<RefT<Expr>>& components) {
    std::vector<RefT<Type>> types;
    types.reserve(components.size());
    for (const RefT<Expr>& c : components) {
        Ko::Class* obj = c.getClass();
        // An empty component yields an empty type, which keeps later indices aligned and takes no
        // bytes in the layout.
        types.push_back(obj ? static_cast<Expr*>(obj)->getType() : RefT<Type>());
    }
    return types;
}
} // namespace

ExprConstTuple::ExprConstTuple(const SrcRef& srcRef, const std::vector<RefT<Expr>>& components)
    : ExprConstTuple(srcRef, RefT<TypeTuple>(new TypeTuple(srcRef, typesOf(components))), components) {}

ExprConstTuple::ExprConstTuple(const SrcRef& srcRef, const RefT<TypeTuple>& type,
                               const std::vector<RefT<Expr>>& components)
    : ExprInitT(srcRef, type) {
    setComponents(components);
}

ExprConstTuple::~ExprConstTuple() = default;

RefT<Expr> ExprConstTuple::newInstance(const Expr::Map& map) const {
    // Passes the existing type on instead of deriving it from the copies: a component emptied by
    // the map would otherwise lose its member's bytes and shift those behind it.
    return RefT<Expr>(new ExprConstTuple(getSrcRef(), type_, copyComponents(map)));
}

ExprConstStruct::ExprConstStruct(const SrcRef& srcRef, const RefT<TypeStruct>& type,
                                 const std::vector<RefT<Expr>>& args, ErrorManager& errors)
    : ExprInitT(srcRef, type) {
    // Without a type the node stays without components, and the arguments are neither counted nor
    // cast.
    if (!type) return;
    const unsigned n = unsigned(type->getNames().size());
    checkMinArgs(args, n, errors);
    checkMaxArgs(args, n, errors);
    const std::vector<RefT<Type>>& members = type->getMemberTypes();
    // A wrong count is reported but does not stop construction: three arguments for two members
    // add an error and the third is dropped, while one argument leaves the second member without a
    // component.
    const std::size_t kept = std::min(args.size(), members.size());
    std::vector<RefT<Expr>> components(kept);
    // Each argument is cast to its member's type, because build lets it write directly into bytes
    // laid out for that type.
    for (std::size_t i = 0; i < kept; ++i) components[i] = Ko::cast(srcRef, members[i], args[i], errors);
    setComponents(std::move(components));
}

// Takes the components as they stand, without count check or cast; newInstance uses it for
// components that were fitted when the source node was built.
ExprConstStruct::ExprConstStruct(const SrcRef& srcRef, const RefT<TypeStruct>& type,
                                 const std::vector<RefT<Expr>>& components)
    : ExprInitT(srcRef, type) {
    setComponents(components);
}

ExprConstStruct::~ExprConstStruct() = default;

RefT<Expr> ExprConstStruct::newInstance(const Expr::Map& map) const {
    return RefT<Expr>(new ExprConstStruct(getSrcRef(), type_, copyComponents(map)));
}

} // namespace Ko::Tesu::Sim
