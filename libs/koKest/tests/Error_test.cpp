/*
 * Checks the texts that field errors compose from the class name, the field's name and an optional
 * index, and that copying an error keeps its text and field. It also checks how a list of expected
 * types is joined.
 */
#include "support/Model.h"

#include <koKest/Error.h>

#include <gtest/gtest.h>

using namespace KestTest;
using Ko::RefT;

TEST(FieldError, ComposedTexts) {
    Node node;
    // The three values set here are the [3] in the range errors below: there the brackets hold the
    // size of the list, while in a type mismatch they hold the index.
    node.is.set(std::vector<std::int32_t>{1, 2, 3});
    RefT<Object> leaf(new Leaf);
    struct Case {
        // Stored as a plain Ko::Error, so one table can take the different classes; only the text
        // is compared.
        Ko::Error error;
        const char* text;
    } cases[] = {
        {ErrorTypeMismatch(node.i), "Type mismatch in field Test_Node.i!"},
        {ErrorTypeMismatch(node.is, 4), "Type mismatch in field Test_Node.is[4]!"},
        {ErrorTypeMismatch(node.p, leaf, "Test_Shared"),
         "Type mismatch in field Test_Node.p!\nTest_Leaf doesn't match expected Test_Shared."},
        {ErrorTypeMismatch(node.p, RefT<Object>(), "Test_Shared"),
         "Type mismatch in field Test_Node.p!\nnone doesn't match expected Test_Shared."},
        {ErrorTypeMismatch(node.p, leaf, std::vector<std::string>{}),
         "Type mismatch in field Test_Node.p!\nTest_Leaf doesn't match expected ."},
        {ErrorTypeMismatch(node.ps, 2, leaf, {"bool", "int", "real"}),
         "Type mismatch in field Test_Node.ps[2]!\nTest_Leaf doesn't match expected bool, int, real."},
        {ErrorIndexOutOfRange(node.is, 7), "Index 7 out of range in field Test_Node.is[3]!"},
        {ErrorRangeOutOfRange(node.is, 2, 5), "Range 5 at index 2 out of range in field Test_Node.is[3]!"},
        {ErrorFieldLocked(node.s), "Illegal write access to locked field Test_Node.s!"},
        {ErrorWrongValue(node.r), "Wrong value for field Test_Node.r!"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.text, c.text);
}

TEST(FieldError, CopyKeepsTextAndField) {
    Node node;
    ErrorFieldLocked error(node.s);
    ErrorFieldLocked copy(error);
    EXPECT_EQ(copy.text, error.text);
    // The copy refers to the same field, not to a copy of it.
    EXPECT_EQ(copy.field, &node.s);
    try {
        throw copy;
    } catch (const Ko::Kest::Error& e) {
        EXPECT_EQ(e.getFullText(), error.text);
    }
}

TEST(FieldError, ExpectedTypeList) {
    // The comma stands only between names, so no types give an empty text.
    EXPECT_EQ(ErrorTypeMismatch::getLocText({}), "");
    EXPECT_EQ(ErrorTypeMismatch::getLocText({"a"}), "a");
    EXPECT_EQ(ErrorTypeMismatch::getLocText(std::vector<std::string>{"a", "b"}), "a, b");
}
