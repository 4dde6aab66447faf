// Small model classes shaped like the player's annotations, and objects
// with member and dynamic link fields, for the tests of the object views.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <string>

namespace KestGUITest {

using namespace Ko;
using namespace Ko::Kest;
using Ko::Kest::Object; // not Ko::Object

/// A place to look from, with a name and a comment.
class ViewPos : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "ViewPos"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    explicit ViewPos(const std::string& aName = std::string()) { name.set(aName); }
    FieldString name{*this, "name"};
    FieldString comment{*this, "comment"};
};

/// A moment of a trace, seen from a view position.
class ViewTime : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "ViewTime"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    explicit ViewTime(const std::string& aName = std::string()) { name.set(aName); }
    FieldString name{*this, "name"};
    FieldReal time{*this, "time"};
    FieldPtr viewPos{*this, "viewPos"};
};

class Track : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Track"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    explicit Track(const std::string& aName = std::string()) { name.set(aName); }
    FieldString name{*this, "name"};
    FieldString comment{*this, "comment"};
    FieldPtr viewPos{*this, "viewPos"};
    MFieldRefs viewTimes{*this, "viewTimes"};
};

class Project : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Project"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    MFieldRefs tracks{*this, "tracks"};
    MFieldRefs viewPoses{*this, "viewPoses"};
    MFieldRefs viewTimes{*this, "viewTimes"};
};

/// One link field of each kind, a name and a number; dynamic fields are
/// added by the tests.
class Node : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Node"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    explicit Node(const std::string& aName = std::string()) { name.set(aName); }
    FieldString name{*this, "name"};
    FieldPtr p{*this, "p"};
    FieldRef r{*this, "r"};
    FieldInt i{*this, "i"};
    MFieldPtrs ps{*this, "ps"};
    MFieldRefs rs{*this, "rs"};
};

} // namespace KestGUITest
