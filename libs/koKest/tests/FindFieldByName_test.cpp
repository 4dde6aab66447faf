// Finding a field by name where objects of one class were searched before:
// the answer is the first live field of the name in this object, whatever
// another object of the class, of a subclass or of a class met later held
// there, with dynamic fields appended, inserted and taken out.
#include "support/Model.h"

#include <koKest/Fields.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

/// A subclass naming one of its own fields after a field of its base.
class Echo : public Node {
public:
    FieldInt s2{*this, "s"};
    FieldInt x{*this, "x"};
};

class Pair : public Object {
public:
    FieldInt a{*this, "a"};
    FieldInt b{*this, "b"};
};

/// Two classes as a module might bring them, sharing their base's class
/// record and naming their fields alike at other positions.
class Early : public Object {
public:
    FieldInt w{*this, "w"};
    FieldInt y{*this, "y"};
    FieldInt x{*this, "x"};
};

class Late : public Object {
public:
    FieldInt x{*this, "x"};
    FieldInt w{*this, "w"};
    FieldInt x2{*this, "x"};
};

/// The first live field named `name`, read field by field.
std::uint64_t firstNamed(const Object& obj, const char* name) {
    for (std::uint64_t i = 0; i < obj.getNumFields(); ++i) {
        const Ko::Class* field = obj.getField(i).getClass();
        if (field && !field->isDestroyed() && obj.getField(i)->getName() == name) return i;
    }
    return NoIndex;
}

template <class T>
RefT<Object> make() {
    return RefT<Object>(new T());
}

/// A Node with dynamic fields of these names appended.
std::function<RefT<Object>()> nodeWith(std::vector<const char*> names) {
    return [names] {
        RefT<Object> node(new Node());
        for (const char* name : names) new FieldInt(*node, name);
        return node;
    };
}

struct Case {
    const char* what;
    std::function<RefT<Object>()> first;  //!< searched first, by every name
    std::function<RefT<Object>()> second; //!< then searched
    /// The names searched; the literals are the same in both searches, as
    /// a caller's would be.
    std::vector<const char*> names;
    std::vector<std::uint64_t> expected; //!< in the second object
};

std::vector<Case> cases() {
    const std::vector<const char*> nodeNames = {"b", "s", "refs", "note", "none"};
    const std::vector<std::uint64_t> nodeAt = {0, 3, 11, 13, NoIndex};
    return {
        {"objects of one class", make<Node>, make<Node>, nodeNames, nodeAt},
        {"a subclass after its base", make<Node>, make<Leaf>, nodeNames, nodeAt},
        {"a base after its subclass", make<Leaf>, make<Node>, nodeNames, nodeAt},
        {"a subclass repeating a name of its base", make<Echo>, make<Echo>, {"s", "x"}, {3, 15}},
        {"a base after a subclass with more fields", make<Echo>, make<Node>, {"s", "x"}, {3, NoIndex}},
        {"a dynamic field after the members", nodeWith({"x"}), nodeWith({"y", "x"}), {"x", "y", "s"}, {15, 14, 3}},
        {"dynamic fields of one name", nodeWith({"y", "x"}), nodeWith({"x", "x"}), {"x"}, {14}},
        {"a dynamic field repeating a member's name", make<Node>, nodeWith({"s"}), {"s", "note"}, {3, 13}},
        {"a dynamic field before a member of its name",
         make<Node>,
         [] {
             RefT<Object> node(new Node());
             new FieldInt(*node, 3, "s");
             return node;
         },
         {"b", "s", "refs"},
         {0, 3, 12}},
        {"a dynamic field first and a member taken out",
         make<Pair>,
         [] {
             RefT<Object> pair(new Pair());
             new FieldInt(*pair, 0, "b");
             pair->removeField(1); // the member "a"
             return pair;
         },
         {"b", "a"},
         {0, NoIndex}},
        {"a member taken out",
         make<Pair>,
         [] {
             RefT<Object> pair(new Pair());
             pair->removeField(0);
             return pair;
         },
         {"b", "a"},
         {0, NoIndex}},
        {"a class met later, on its base's record", make<Early>, make<Late>, {"x", "w", "y"}, {0, 1, NoIndex}},
        {"a class met earlier after a later one", make<Late>, make<Early>, {"x", "w", "y"}, {2, 0, 1}},
    };
}

void expectFound(const Case& c) {
    SCOPED_TRACE(c.what);
    const RefT<Object> first = c.first();
    const RefT<Object> second = c.second();
    ASSERT_EQ(c.names.size(), c.expected.size());
    for (std::size_t k = 0; k < c.names.size(); ++k) {
        const char* name = c.names[k];
        EXPECT_EQ(first->findFieldIndex(name), firstNamed(*first, name)) << name << " (the first object)";
        EXPECT_EQ(firstNamed(*second, name), c.expected[k]) << name << " (the case's own object)";
        // Twice: the first search may remember where it found the field.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(second->findFieldIndex(name), c.expected[k]) << name << ", round " << round;
            const PtrT<Field> field = second->findField(name);
            EXPECT_EQ(field.get(), c.expected[k] == NoIndex ? nullptr : second->getField(c.expected[k]).get()) << name;
        }
        // The first object is found as before the second one was searched.
        EXPECT_EQ(first->findFieldIndex(name), firstNamed(*first, name)) << name << " (the first object again)";
    }
}

TEST(FindFieldByName, FirstLiveFieldOfTheNameWhateverWasSearchedBefore) {
    for (const Case& c : cases()) expectFound(c);
}

TEST(FindFieldByName, FirstLiveFieldOfTheNameOnAThreadOfItsOwn) {
    // What one thread searched does not mislead another one: each case on
    // a new thread after all of them ran on this one, in reverse order.
    for (const Case& c : cases()) expectFound(c);
    const std::vector<Case> all = cases();
    for (auto it = all.rbegin(); it != all.rend(); ++it) std::thread([&] { expectFound(*it); }).join();
}

} // namespace
