/*
 * Gives the test hierarchy its class records, its constructors and clones, and two helpers that
 * add and list fields. Each record points to its parent's, so Leaf leads through Node to Object,
 * while Loner's chain ends at once. A field is built with its owner as first argument, so copies
 * bind new fields to the new object and never share the source's.
 */
#include "Model.h"

namespace KestTest {

const ClassInfo Node::classInfo = {&Object::classInfo, "Test_Node"};
const ClassInfo Leaf::classInfo = {&Node::classInfo, "Test_Leaf"};
const ClassInfo Shared::classInfo = {&Object::classInfo, "Test_Shared"};
const ClassInfo Loner::classInfo = {nullptr, "Test_Loner"};

Node::Node(std::uint32_t flags)
    : Object(flags),
      b(*this, "b"),
      i(*this, "i"),
      r(*this, "r"),
      s(*this, "s"),
      p(*this, "p"),
      ref(*this, "ref"),
      bs(*this, "bs"),
      is(*this, "is"),
      rs(*this, "rs"),
      ss(*this, "ss"),
      ps(*this, "ps"),
      refs(*this, "refs"),
      mat(*this, "mat", Field::FlagFix, 16, 0.0),
      note(*this, "note", Field::FlagTransient) {}

Node::Node(const Node& src)
    : Object(src),
      b(*this, src.b),
      i(*this, src.i),
      r(*this, src.r),
      s(*this, src.s),
      p(*this, src.p),
      ref(*this, src.ref),
      bs(*this, src.bs),
      is(*this, src.is),
      rs(*this, src.rs),
      ss(*this, src.ss),
      ps(*this, src.ps),
      refs(*this, src.refs),
      mat(*this, src.mat),
      note(*this, src.note) {
    // Leaf's copy constructor goes through Node(src), so this call serves Leaf::clone() as well.
    copyFields(src);
}

Ko::RefT<Object> Node::clone() const { return Ko::RefT<Object>(new Node(*this)); }

Ko::RefT<Object> Leaf::clone() const { return Ko::RefT<Object>(new Leaf(*this)); }

Ko::RefT<Object> Shared::clone() const {
    Ko::RefT<Object> copy(new Shared(*this));
    // Shared's copy constructor does not call copyFields, so the clone must; a plain copy
    // construction goes without it.
    copy->copyFields(*this);
    return copy;
}

void addDynamicFields(Object& obj, std::uint32_t flags) {
    new FieldBool(obj, "d1", flags);
    new FieldInt(obj, "d2", flags);
    new FieldReal(obj, "d3", flags);
    new FieldString(obj, "d4", flags);
    new FieldPtr(obj, "d5", flags);
    new FieldRef(obj, "d6", flags);
    new MFieldBools(obj, "d7", flags);
    new MFieldInts(obj, "d8", flags);
    new MFieldReals(obj, "d9", flags);
    new MFieldStrings(obj, "d10", flags);
    new MFieldPtrs(obj, "d11", flags);
    new MFieldRefs(obj, "d12", flags);
}

std::string fieldNames(const Object& obj) {
    std::string names;
    for (const auto& field : obj.getFields()) {
        if (!names.empty()) names += ' ';
        // An empty slot keeps its place as a dash: b, null, i gives "b - i".
        names += field ? field->getName() : std::string("-");
    }
    return names;
}

} // namespace KestTest
