// Prim names: validity, uniqueness, the reserved base and moves.
#include <koUSDA/NameBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Ko::USD::A::NameBuilder;

struct Request {
    std::string name;
    std::string expected;
};

void expectSequence(NameBuilder& names, const std::vector<Request>& requests) {
    for (const Request& r : requests) EXPECT_EQ(names.make(r.name), r.expected) << "request \"" << r.name << "\"";
}

TEST(NameBuilder, RequestsInOrderOnOneBuilder) {
    NameBuilder names("Body");
    expectSequence(names, {
                              {"", "Body_1"},
                              {"", "Body_2"},
                              {"Body", "Body_3"},
                              {"a b", "a_b"},
                              {"a b", "a_b_1"},
                              {"a b", "a_b_2"},
                              {"a_b_1", "a_b_1_2"},
                              {"Body_1", "Body_1_1"},
                          });
}

TEST(NameBuilder, EmptyBaseAnswersWithCounters) {
    NameBuilder names("");
    expectSequence(names, {{"", "_1"}, {"", "_2"}});
}

TEST(NameBuilder, InvalidBytesAndLeadingDigits) {
    NameBuilder names("Body");
    expectSequence(names, {
                              {"9lives", "_lives"},
                              {"3", "_"},
                              {"x-y z", "x_y_z"},
                              {"\xc3\xa4", "__"}, // one two-byte UTF-8 letter
                              {"valid_7", "valid_7"},
                              {"ends_", "ends_"},
                              {"a.b\x7f\x01", "a_b__"},
                          });
}

TEST(NameBuilder, NamesOfFilesAreUniqueIgnoringCase) {
    NameBuilder files("image", NameBuilder::Case::Insensitive);
    expectSequence(files, {
                              {"Gripper", "Gripper"},
                              {"gripper", "gripper_1"},
                              {"GRIPPER", "GRIPPER_2"},
                              {"gripper_1", "gripper_1_2"},
                              {"Image", "Image_1"}, // the base is reserved in any case
                              {"", "image_2"},
                              {"IMAGE_2", "IMAGE_2_1"},
                          });
    // Prim names keep their case apart.
    NameBuilder prims("Body");
    expectSequence(prims, {{"Gripper", "Gripper"}, {"gripper", "gripper"}, {"body", "body"}});
    // A move keeps the way names are compared.
    NameBuilder moved(std::move(files));
    EXPECT_EQ(moved.make("WOOD"), "WOOD");
    EXPECT_EQ(moved.make("wood"), "wood_1");
}

TEST(NameBuilder, MoveTakesTheNamesAndLeavesTheSourceEmpty) {
    NameBuilder names("Body");
    EXPECT_EQ(names.make("x"), "x");
    NameBuilder moved(std::move(names));
    EXPECT_EQ(names.size(), 0u); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_EQ(moved.getBase(), "Body");
    EXPECT_EQ(moved.make("x"), "x_1");
    EXPECT_EQ(moved.make(""), "Body_1");
    // The source keeps its base but no reservation: it hands out what it is asked.
    EXPECT_EQ(names.make("Body"), "Body");
}

TEST(NameBuilder, NamesKeepWithinTheMaximumSize) {
    // Base "f" leaves room for a counter of any size: 12 bytes at least.
    NameBuilder names("f", NameBuilder::Case::Insensitive, 14);
    expectSequence(names, {
                              {"abcdefghijklmnop", "abcdefghijklmn"},
                              {"abcdefghijklmnop", "abcdefghijkl_1"},
                              {"abcdefghijklmnQ", "abcdefghijkl_2"},
                              {"ABCDEFGHIJKLMN", "ABCDEFGHIJKL_3"},
                              {"\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f", "______________"},
                              {"\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f\xe6\xa9\x9f", "_____________1"},
                              {"short", "short"},
                              {"", "f_1"},
                          });
    for (std::size_t i = 0; i < 1000; ++i) EXPECT_LE(names.make(std::string(100, 'z')).size(), 14u);
    EXPECT_EQ(names.size(), 1009u);
    // A maximum below the base's size and a counter's room is raised to it.
    NameBuilder tight("image", NameBuilder::Case::Sensitive, 3);
    EXPECT_EQ(tight.make(std::string(40, 'a')), std::string(16, 'a'));
    EXPECT_EQ(tight.make(""), "image_1");
}

} // namespace
