// The registry of built-in states: lookups along the class chain, exact
// names, copies of the texts it is given and entries that stay valid.
#include <koTesuKest/automation/BuiltInStatesDB.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Ko::Tesu::Kest::BuiltInStatesDB;

// Records of this test only, so other tests' registrations do not meet them.
const Ko::Kest::ClassInfo root = {nullptr, "DBTestRoot"};
const Ko::Kest::ClassInfo mid = {&root, "DBTestMid"};
const Ko::Kest::ClassInfo leaf = {&mid, "DBTestLeaf"};
const Ko::Kest::ClassInfo lonely = {nullptr, "DBTestLonely"};

std::string names(const std::vector<BuiltInStatesDB::Entry>& entries) {
    std::string s;
    for (const auto& e : entries) s += e.name + ":" + e.type + " ";
    return s;
}

TEST(BuiltInStatesDB, EmptyBeforeAnyAddAndChainOrderAfter) {
    EXPECT_TRUE(BuiltInStatesDB::find(lonely).empty());
    EXPECT_EQ(BuiltInStatesDB::find(lonely, "x"), nullptr);
    EXPECT_NE(BuiltInStatesDB::_pBuiltInStatesDB, nullptr);

    BuiltInStatesDB::add(leaf, "speed", "double");
    BuiltInStatesDB::add(root, "visible", "bool");
    BuiltInStatesDB::add(mid, "speed", "int32");
    BuiltInStatesDB::add(root, "name", "string");
    BuiltInStatesDB::add(leaf, "speed", "float");

    EXPECT_EQ(names(BuiltInStatesDB::find(leaf)), "visible:bool name:string speed:int32 speed:double speed:float ");
    EXPECT_EQ(names(BuiltInStatesDB::find(mid)), "visible:bool name:string speed:int32 ");
    EXPECT_EQ(names(BuiltInStatesDB::find(root)), "visible:bool name:string ");

    // The base's entry is met first; a duplicate keeps the first.
    const BuiltInStatesDB::Entry* e = BuiltInStatesDB::find(leaf, "speed");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, "int32");
    EXPECT_EQ(BuiltInStatesDB::find(leaf, "Speed"), nullptr);
    EXPECT_EQ(BuiltInStatesDB::find(root, "speed"), nullptr);
    EXPECT_EQ(BuiltInStatesDB::find(leaf, nullptr), nullptr);
}

TEST(BuiltInStatesDB, KeepsCopiesAndEntriesStayValid) {
    const Ko::Kest::ClassInfo rec = {nullptr, "DBTestCopies"};
    std::string name = "temperature";
    BuiltInStatesDB::add(rec, name.c_str(), "double");
    const BuiltInStatesDB::Entry* first = BuiltInStatesDB::find(rec, "temperature");
    ASSERT_NE(first, nullptr);
    // The caller's text goes away; the registry still knows the name.
    name.assign("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    name.clear();
    // Many more entries for the same record: the first one does not move.
    for (int i = 0; i < 1000; ++i) BuiltInStatesDB::add(rec, ("s" + std::to_string(i)).c_str(), "int32");
    EXPECT_EQ(first->name, "temperature");
    EXPECT_EQ(first->type, "double");
    EXPECT_EQ(BuiltInStatesDB::find(rec, "temperature"), first);
    EXPECT_EQ(BuiltInStatesDB::find(rec).size(), 1001u);
}

TEST(BuiltInStatesDB, LessEntryNameIsUnsignedByteOrder) {
    BuiltInStatesDB::LessEntryName less;
    EXPECT_TRUE(less({"a", ""}, {"b", ""}));
    EXPECT_FALSE(less({"b", ""}, {"a", ""}));
    EXPECT_TRUE(less({"B", ""}, {"a", ""}));
    EXPECT_TRUE(less({"z", ""}, {"\xc3\xa4", ""}));
    EXPECT_FALSE(less({"a", ""}, {"a", ""}));
}

} // namespace
