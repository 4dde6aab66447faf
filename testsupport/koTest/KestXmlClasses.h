// Small model classes for the tests, the fuzz target and the benchmark of
// the XML reader and writer.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koKest/XmlFrames.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace KestXmlTest {

using namespace Ko;
using namespace Ko::Kest;

/// Class "A" of the worked example: n, s, r, p.
class A : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "A"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldInt n{*this, "n"};
    FieldString s{*this, "s"};
    FieldRef r{*this, "r"};
    FieldPtr p{*this, "p"};
};

/// Class "B": a fixed-size real list v of three values.
class B : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "B"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    MFieldReals v{*this, "v", Field::FlagFix, 3, 0.0};
};

/// Every field type once, with defaults that are not the zero values, so
/// that leaving out default fields is seen.
class All : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "All"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldBool b{*this, "b", 0, Bool(true)};
    FieldInt i{*this, "i", 0, 7};
    FieldReal d{*this, "d", 0, 0.25};
    FieldString s{*this, "s", 0, std::string("def")};
    FieldPtr p{*this, "p"};
    FieldRef r{*this, "r"};
    MFieldBools bs{*this, "bs"};
    MFieldInts is{*this, "is", 0, 2, 5};
    MFieldReals ds{*this, "ds", Field::FlagFix, 3, 1.5};
    MFieldStrings ss{*this, "ss"};
    MFieldPtrs ps{*this, "ps"};
    MFieldRefs rs{*this, "rs"};
    FieldInt t{*this, "t", Field::FlagTransient, 0};
};

/// Derived from All, with a field of a name that is no element name.
class Sub : public All {
public:
    static inline const ClassInfo classInfo{&All::classInfo, "Sub"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldString odd{*this, "3d"};
};

/// A fixed-size list of two pointers.
class Fixed : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Fixed"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    MFieldPtrs ps{*this, "ps", Field::FlagFix, 2, PtrT<Object>()};
};

/// A node of a scene-like model: a few scalars, a name, a 4x4 matrix, a
/// link to another node and owned children.
class SceneNode : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "SceneNode"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldBool visible{*this, "visible", 0, Bool(true)};
    FieldInt index{*this, "index"};
    FieldReal mass{*this, "mass", 0, 1.0};
    FieldString name{*this, "name"};
    MFieldReals matrix{*this, "matrix", Field::FlagFix, 16, 0.0};
    MFieldInts flags{*this, "flags"};
    FieldPtr link{*this, "link"};
    MFieldRefs children{*this, "children"};
};

/// A part of a parts list: a dozen small fields, reals with default values
/// and flags among them, as a model of many small objects of one class has.
class Part : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Part"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldInt number{*this, "number"};
    FieldInt count{*this, "count", 0, 1};
    FieldReal x{*this, "x", Field::FlagNoCopy};
    FieldReal y{*this, "y", Field::FlagNoCopy};
    FieldReal weight{*this, "weight", Field::FlagNoCopy | 64, 1.0};
    FieldReal tolerance{*this, "tolerance", 64, 0.05};
    FieldString label{*this, "label"};
    FieldBool active{*this, "active", 0, Bool(true)};
    MFieldInts codes{*this, "codes"};
    MFieldReals samples{*this, "samples"};
    FieldRef detail{*this, "detail"};
    FieldPtr next{*this, "next"};
};

/// The root of a parts list: the parts in one reference list.
class PartList : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "PartList"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldString name{*this, "name"};
    MFieldRefs parts{*this, "parts"};
};

template <class T>
NewObjFunc factory() {
    return [](const FilePos&) { return RefT<Object>(new T); };
}

/// Factories of every class above.
inline NameNewObjMap makeClassMap() {
    NameNewObjMap map;
    map["A"] = factory<A>();
    map["B"] = factory<B>();
    map["All"] = factory<All>();
    map["Sub"] = factory<Sub>();
    map["Fixed"] = factory<Fixed>();
    map["SceneNode"] = factory<SceneNode>();
    map["Part"] = factory<Part>();
    map["PartList"] = factory<PartList>();
    return map;
}

/// A chain of `depth` objects of class A, each owning the next through r.
inline RefT<Object> makeChain(std::size_t depth) {
    RefT<A> root(new A);
    A* last = root.get();
    for (std::size_t i = 1; i < depth; ++i) {
        RefT<A> next(new A);
        last->r.set(RefT<Object>(next));
        last = next.get();
    }
    return RefT<Object>(root);
}

/// A scene of `count` nodes in a tree of fan-out 8, with random values and
/// links; the same scene for the same count.
inline RefT<Object> makeScene(std::size_t count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> real(-100.0, 100.0);
    std::vector<RefT<SceneNode>> nodes{RefT<SceneNode>(new SceneNode)};
    nodes.reserve(count);
    for (std::size_t i = 1; i < count; ++i) {
        RefT<SceneNode> n(new SceneNode);
        n->index.set(static_cast<std::int32_t>(i));
        n->mass.set(real(rng));
        n->name.set("node " + std::to_string(i) + " <of> the scene");
        double m[16];
        for (double& v : m) v = real(rng);
        n->matrix.set(16, m);
        n->flags.set(std::vector<std::int32_t>{static_cast<std::int32_t>(rng()), 3, -7});
        n->link.set(PtrT<Object>(nodes[rng() % nodes.size()]));
        nodes[(i - 1) / 8]->children.add(RefT<Object>(n));
        nodes.push_back(n);
    }
    return RefT<Object>(nodes[0]);
}

/// A list of `count` parts with random values, about half of the defaulted
/// reals left at their defaults, and a pointer from each part to a random
/// one; the same list for the same count.
inline RefT<Object> makeParts(std::size_t count) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> real(-1000.0, 1000.0);
    RefT<PartList> list(new PartList);
    list->name.set("parts");
    std::vector<RefT<Object>> parts;
    parts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        RefT<Part> p(new Part);
        p->number.set(static_cast<std::int32_t>(i + 1));
        if (rng() % 2) p->count.set(static_cast<std::int32_t>(rng() % 100));
        p->x.set(real(rng));
        p->y.set(real(rng));
        if (rng() % 2) p->weight.set(real(rng) / 100.0);
        if (rng() % 2) p->tolerance.set(0.01 * static_cast<double>(rng() % 10));
        p->label.set("part " + std::to_string(i + 1));
        p->active.set(Bool(rng() % 4 != 0));
        p->codes.set(std::vector<std::int32_t>{static_cast<std::int32_t>(rng() % 1000), static_cast<std::int32_t>(i)});
        p->samples.set(std::vector<double>{real(rng), real(rng), 0.5});
        parts.push_back(RefT<Object>(p));
    }
    for (std::size_t i = 0; i < count; ++i)
        static_cast<Part*>(parts[i].get())->next.set(PtrT<Object>(parts[rng() % count]));
    list->parts.set(parts);
    return RefT<Object>(list);
}

/// The number of objects in a chain of makeChain.
inline std::size_t chainLength(const RefT<Object>& root) {
    std::size_t n = 0;
    for (const Object* o = root.get(); o; o = static_cast<const A*>(o)->r.get().get()) ++n;
    return n;
}

} // namespace KestXmlTest
