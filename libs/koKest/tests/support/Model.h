// A small hierarchy of model classes for the tests: member fields of all
// twelve field types, a derived class, a sharable class and a class that
// starts a record chain of its own.
#pragma once

#include <koKest/Fields.h>
#include <koKest/Object.h>

#include <string>

namespace KestTest {

using namespace Ko::Kest;

/// Not sharable: graph copies duplicate nodes.
class Node : public Object {
public:
    static const ClassInfo classInfo;

    explicit Node(std::uint32_t flags = 0);
    Node(const Node& src);

    const ClassInfo& getClassInfo() const override { return classInfo; }
    Ko::RefT<Object> clone() const override;
    bool isSharable() const override { return false; }

    FieldBool b;
    FieldInt i;
    FieldReal r;
    FieldString s;
    FieldPtr p;
    FieldRef ref;
    MFieldBools bs;
    MFieldInts is;
    MFieldReals rs;
    MFieldStrings ss;
    MFieldPtrs ps;
    MFieldRefs refs;
    MFieldReals mat;  //!< fixed size, 16 values
    FieldString note; //!< transient
};

class Leaf : public Node {
public:
    static const ClassInfo classInfo;

    Leaf() = default;
    Leaf(const Leaf& src) : Node(src) {}

    const ClassInfo& getClassInfo() const override { return classInfo; }
    Ko::RefT<Object> clone() const override;
};

/// Sharable (the base class's answer).
class Shared : public Object {
public:
    static const ClassInfo classInfo;

    Shared() = default;
    Shared(const Shared& src) : Object(src), p(*this, src.p) {}

    const ClassInfo& getClassInfo() const override { return classInfo; }
    Ko::RefT<Object> clone() const override;

    FieldPtr p{*this, "p"};
};

/// Derives from Object but starts a chain of its own.
class Loner : public Object {
public:
    static const ClassInfo classInfo;
    const ClassInfo& getClassInfo() const override { return classInfo; }
};

/// Adds one dynamic field of each of the twelve types to obj, named "d1" to
/// "d12" after their type ids.
void addDynamicFields(Object& obj, std::uint32_t flags = 0);

/// The names of the fields of obj, in list order.
std::string fieldNames(const Object& obj);

} // namespace KestTest
