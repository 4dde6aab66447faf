// The element parser: its messages with their lines, the values it reads,
// and the documents it refuses.
#include "support/xml/XmlTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KestXmlTest;

namespace {

const char* const decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Only a name for texts read from memory. It shows up in messages, and a reference such as #9 is
// completed with it.
const char* const memPath = "/tmp/kestxml/mem.xml";

// One document and every report it must give, in order; an empty list means that it reads without
// a word.
struct MessageCase {
    const char* name;
    const char* body; // the document after the declaration line
    std::vector<Report> expected;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Messages, ReportsTextAndLine) {
    const MessageCase& c = GetParam();
    XmlIo io;
    // Set for every row but used by IgnoredFieldCounted alone. There the element is a Sub, so
    // ignoring a field of All holds for Sub too.
    io.importer->ignoreField("All", "old");
    RefT<Object> root = io.read(std::string(decl) + c.body, memPath);
    // The counts must agree before the loop indexes both lists, and a surplus report fails the row
    // just as a missing one does.
    ASSERT_EQ(io.reports.size(), c.expected.size()) << (io.reports.empty() ? "" : io.reports[0].text);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(io.reports[i].level, c.expected[i].level) << i;
        EXPECT_EQ(io.reports[i].text, c.expected[i].text) << i;
        EXPECT_EQ(io.reports[i].line, c.expected[i].line) << i;
    }
}

// The level is fixed by the helper's name, so a row shows only the text and the line.
const Report err(const char* text, std::uint32_t line) { return Report{LogLevelError, text, line}; }
const Report warn(const char* text, std::uint32_t line) { return Report{LogLevelWarn, text, line}; }

INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(
        MessageCase{"UnknownClass", "<Nope id=\"1\"/>\n", {err("Invalid XML element <Nope>!", 2)}},
        MessageCase{"UnexpectedAttribute",
                    "<All id=\"1\"\n x=\"2\"/>\n",
                    {err("Unexpected attribute x in XML element <All>!", 3)}},
        MessageCase{"UnexpectedText",
                    "<All id=\"1\">\n<i>1</i>\nhello\n</All>\n",
                    {err("Unexpected text in XML element <All>!", 5)}},
        MessageCase{"UnknownFieldWithoutType",
                    "<All id=\"1\">\n<z>1</z>\n</All>\n",
                    {err("Unknown field type '' in XML element <z>!", 3)}},
        MessageCase{"UnknownFieldType",
                    "<All id=\"1\">\n\n<z type=\"weird\">1</z>\n</All>\n",
                    {err("Unknown field type 'weird' in XML element <z>!", 4)}},
        MessageCase{"IgnoredFieldCounted",
                    "<Sub id=\"1\">\n<old>1</old>\n<old/>\n</Sub>\n",
                    {warn("In file '/tmp/kestxml/mem.xml': Obsolete contents in file.\n(2 obsolete fields ignored "
                          "silently.)\nYou may consider to save the file for an update.",
                          0)}},
        MessageCase{
            "IntWrongText", "<All id=\"1\">\n<i>12abc</i>\n</All>\n", {err("Wrong text in XML element <i>!", 3)}},
        MessageCase{"IntOverflow",
                    "<All id=\"1\">\n<i>4294967296</i>\n</All>\n",
                    {err("Value 4294967296 out of range [-2147483648, 2147483647]!", 3)}},
        MessageCase{"IntChildElement",
                    "<All id=\"1\">\n<i>\n<x/></i>\n</All>\n",
                    {err("Unexpected XML element <x> in XML element <i>!", 4)}},
        MessageCase{
            "BoolWrongText", "<All id=\"1\">\n<b>yes</b>\n</All>\n", {err("Wrong text in XML element <b>!", 3)}},
        MessageCase{"BoolsWrongWord",
                    "<All id=\"1\">\n<bs>true maybe false</bs>\n</All>\n",
                    {err("Wrong text in XML element <bs>!", 3)}},
        MessageCase{
            "IntsWrongText", "<All id=\"1\">\n<is>1 2 x 3</is>\n</All>\n", {err("Wrong text in XML element <is>!", 3)}},
        MessageCase{"IntsOverflow",
                    "<All id=\"1\">\n<is>1 0x100000000 3</is>\n</All>\n",
                    {err("Value 0x100000000 out of range [-2147483648, 2147483647]!", 3)}},
        MessageCase{
            "RealsWrongText",
            "<All id=\"1\">\n<ds>1 2 zz</ds>\n</All>\n",
            {err("Wrong text in XML element <ds>!", 3),
             warn("file '/tmp/kestxml/mem.xml', line 3, col 0: Too less (2) values provided for field ds[3]!", 3)}},
        MessageCase{"TooManyValues",
                    "<All id=\"1\">\n<ds>1 2 3 4</ds>\n</All>\n",
                    {err("Too many (4) values provided for field ds[3]!", 3)}},
        MessageCase{"TextEncodeValue",
                    "<All id=\"1\">\n<s>\n<text encode=\"rot13\">x</text>\n</s>\n</All>\n",
                    {err("Unexpected value 'rot13' in attribute encode of XML element <text>!", 4)}},
        MessageCase{"TextAttribute",
                    "<All id=\"1\">\n<ss>\n<text lang=\"en\">x</text>\n</ss>\n</All>\n",
                    {err("Unexpected attribute lang in XML element <text>!", 4)}},
        MessageCase{"TextChild",
                    "<All id=\"1\">\n<ss>\n<text>x<b/></text>\n</ss>\n</All>\n",
                    {err("Unexpected XML element <b> in XML element <text>!", 4)}},
        MessageCase{"WrongBase64",
                    "<All id=\"1\">\n<s>\n<text encode=\"Base64\">@@@@</text>\n</s>\n</All>\n",
                    {err("Wrong Base64 encoding in <text>!", 4)}},
        MessageCase{"StringTextAfterText",
                    "<All id=\"1\">\n<s>a<text>b</text>\n</s>\n</All>\n",
                    {err("Unexpected XML element <text> in XML element <s>!", 3)}},
        MessageCase{"StringsStrayText",
                    "<All id=\"1\">\n<ss>x<text>b</text>\n</ss>\n</All>\n",
                    {err("Unexpected text in XML element <ss>!", 3)}},
        MessageCase{"RefWithoutHash",
                    "<All id=\"1\">\n<p>\n<All ref=\"5\"/>\n</p>\n</All>\n",
                    {err("Invalid reference in XML element <All ref='5#'>!", 4)}},
        MessageCase{"UnresolvedId",
                    "<All id=\"1\">\n<p>\n<All ref=\"#9\"/>\n</p>\n</All>\n",
                    {err("Cannot find object with ID '/tmp/kestxml/mem.xml#9'!", 4)}},
        MessageCase{"UnknownRelTo", "<All id=\"1\">\n<p>\n<All ref=\"#1\" relTo=\"lib\"/>\n</p>\n</All>\n", {}},
        MessageCase{"ReferenceNotEmpty",
                    "<All id=\"1\">\n<ps>\n<All ref=\"#1\">x<y/></All>\n</ps>\n</All>\n",
                    {err("Unexpected text in XML element <All>!", 4),
                     err("Unexpected XML element <y> in XML element <All>!", 4)}},
        MessageCase{
            "PointerStrayText", "<All id=\"1\">\n<p>x</p>\n</All>\n", {err("Unexpected text in XML element <p>!", 3)}},
        MessageCase{
            "RefToClassWithoutFactory",
            "<All id=\"1\">\n<r>\n<Nope id=\"4\"/>\n</r>\n</All>\n",
            {err("Invalid XML element <Nope>!", 4), err("Cannot find object with ID '/tmp/kestxml/mem.xml#4'!", 4)}},
        MessageCase{
            "OwnsItsOwner",
            "<All id=\"1\">\n<r>\n<All ref=\"#1\"/>\n</r>\n</All>\n",
            {err("The object with ID '/tmp/kestxml/mem.xml#1' would own itself: the reference is ignored!", 4)}},
        MessageCase{
            "OwnsItsOwnerLater",
            "<All id=\"1\">\n<rs>\n<All id=\"2\">\n<r>\n<All ref=\"#3\"/>\n</r>\n</All>\n<All id=\"3\">\n"
            "<rs>\n<All ref=\"#2\"/>\n</rs>\n</All>\n</rs>\n</All>\n",
            {err("The object with ID '/tmp/kestxml/mem.xml#2' would own itself: the reference is ignored!", 11)}},
        MessageCase{
            "FixMismatchFewer",
            "<All id=\"1\">\n<ds/>\n</All>\n",
            {warn("file '/tmp/kestxml/mem.xml', line 3, col 0: Too less (0) values provided for field ds[3]!", 3)}}),
    [](const ::testing::TestParamInfo<MessageCase>& caseInfo) { return std::string(caseInfo.param.name); });

// One document whose reading must end in an exception instead of a report.
struct ThrowCase {
    const char* name;
    const char* body;
    const char* text; // start of the error's text
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class Refused : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(Refused, ThrowsWithText) {
    const ThrowCase& c = GetParam();
    XmlIo io;
    try {
        // What the read returns does not matter here: coming back at all is the failure, caught by
        // the next line.
        io.read(std::string(decl) + c.body, memPath);
        FAIL() << "nothing thrown";
    } catch (const Ko::Error& e) {
        // Only the start is compared, since the XML library adds words of its own after it. A text
        // shorter than expected simply compares unequal, as substr from 0 does not throw.
        EXPECT_EQ(e.text.substr(0, std::strlen(c.text)), c.text) << e.text;
    }
}

// Faults that end the read. A type given on a class member must be the member's own, and n must
// agree with the length of a fixed list: ds holds three values, not four. A pointer field takes
// references only, so a new object inside p is refused. Anything external in the document type
// refuses the document, even when it is not used. In EntityBomb a is 10 characters and each entity
// up to h is ten times the one before, so h is 100 million and its ten uses a thousand million.
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(
        ThrowCase{"DoubleId", "<All id=\"1\">\n<r>\n<All id=\"1\"/>\n</r>\n</All>\n",
                  "Duplicated ID in XML element <All id='1'>!"},
        ThrowCase{"FieldTypeMismatch", "<All id=\"1\">\n<i type=\"real\">1</i>\n</All>\n",
                  "XML element <real> does not match type of field All.i!"},
        ThrowCase{"FieldUnknownTypeOnMember", "<All id=\"1\">\n<i type=\"huh\">1</i>\n</All>\n",
                  "XML element <huh> does not match type of field All.i!"},
        ThrowCase{"FixCountMismatch", "<All id=\"1\">\n<ds fix=\"yes\" n=\"4\">1 2 3 4</ds>\n</All>\n",
                  "XML element <> does not match type of field All.ds!"},
        ThrowCase{"PointerHoldsDefinition", "<All id=\"1\">\n<p>\n<All id=\"2\"/>\n</p>\n</All>\n",
                  "Invalid reference in XML element <All ref='/tmp/kestxml/mem.xml#2'>!"},
        ThrowCase{"Malformed", "<All id=\"1\">\n<i>1</j>\n</All>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!\nOpening and ending tag mismatch: i line 3 and j"},
        ThrowCase{"ExternalEntity",
                  "<!DOCTYPE All [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<All id=\"1\"><s>&x;</s></All>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!\nThe document asks for the external resource 'x'"},
        ThrowCase{"ExternalEntityUnused",
                  "<!DOCTYPE All [<!ENTITY x SYSTEM \"http://example.invalid/x\">]>\n<All id=\"1\"/>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!"},
        ThrowCase{"ExternalParameterEntity",
                  "<!DOCTYPE All [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>\n<All id=\"1\"/>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!"},
        ThrowCase{"ExternalSubset", "<!DOCTYPE All SYSTEM \"file:///etc/passwd\">\n<All id=\"1\"/>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!"},
        ThrowCase{"EntityBomb",
                  "<!DOCTYPE All [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                  "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                  "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                  "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>\n"
                  "<All id=\"1\"><s>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</s></All>\n",
                  "Cannot load file '/tmp/kestxml/mem.xml'!"}),
    [](const ::testing::TestParamInfo<ThrowCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct LineCase {
    const char* name;
    // A string of its own, since some rows build their document at run time: 70000 line feeds, or
    // the output of markupBomb.
    std::string body; // the document after the declaration line
    const char* text; // the reason, after the file's line
    std::uint32_t line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RefusedAtLine : public ::testing::TestWithParam<LineCase> {};

/// Entities of elements that hold eight of the one before, 16 deep, used on
/// the document's fourth line (where its element starts: the reader gives
/// the nodes of an entity the line of the node they stand in).
std::string markupBomb() {
    // The first entity holds two elements, so the growth is in markup nodes rather than in plain
    // text.
    std::string doc = "<!DOCTYPE All [<!ENTITY a \"<i>1</i><i>2</i>\">";
    // From b to p there are 15 entities, each eight uses of the letter before it. Fully expanded,
    // p would be 2 times 8 to the power of 15, about 70 million million elements, from a document
    // of a few hundred bytes.
    for (char c = 'b'; c <= 'p'; ++c) {
        doc += std::string("<!ENTITY ") + c + " \"";
        for (int k = 0; k < 8; ++k) doc += std::string("&") + static_cast<char>(c - 1) + ";";
        doc += "\">";
    }
    return doc + "]>\n\n<All id=\"1\">&p;</All>\n";
}

/// A document refused as a whole names the line where it went wrong: a
/// hand-written project is thousands of lines long, and the library's words
/// alone do not tell which.
TEST_P(RefusedAtLine, NamesTheLine) {
    const LineCase& c = GetParam();
    XmlIo io;
    try {
        // Only ErrorLoadFile is caught below; an error of another class leaves the test body and
        // fails the row.
        io.read(std::string(decl) + c.body, memPath);
        FAIL() << "nothing thrown";
    } catch (const ErrorLoadFile& e) {
        // Compares the whole text, not just its start: the fixed sentence with the path, the
        // reason, and the line as a closing sentence of its own.
        EXPECT_EQ(e.text, std::string("Cannot load file '/tmp/kestxml/mem.xml'!\n") + c.text + "\nIn line " +
                              std::to_string(c.line) + " of the document.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAtLine,
    ::testing::Values(
        LineCase{"TagMismatch", "<All id=\"1\">\n<i>1</i>\n\n<s>a</j>\n</All>\n",
                 "Opening and ending tag mismatch: s line 5 and j", 5},
        LineCase{"BareAmpersand", "<All id=\"1\">\n<s>a & b</s>\n</All>\n", "xmlParseEntityRef: no name", 3},
        LineCase{"UndefinedEntity", "<All id=\"1\">\n\n<s>&nope;</s>\n</All>\n", "Entity 'nope' not defined", 4},
        LineCase{"ControlCharacter", "<All id=\"1\">\n<s>a\x01</s>\n</All>\n", "PCDATA invalid Char value 1", 3},
        LineCase{"AfterTheRoot", "<All id=\"1\"/>\n\n<All id=\"2\"/>\n", "Extra content at the end of the document", 4},
        // Past the lines the library keeps in its nodes.
        LineCase{"FarDown", "<All id=\"1\">" + std::string(70000, '\n') + "<s>a</j>\n</All>\n",
                 "Opening and ending tag mismatch: s line 70002 and j", 70002},
        LineCase{"EntityBomb",
                 "<!DOCTYPE All [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                 "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                 "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>\n"
                 "<All id=\"1\">\n<i>1</i>\n<s>&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;</s></All>\n",
                 "The entities of the document expand to more text than it may hold!", 5},
        LineCase{"MarkupEntityBomb", markupBomb(), "The entities of the document expand to more text than it may hold!",
                 4}),
    [](const ::testing::TestParamInfo<LineCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct ReadTest : ::testing::Test {
    XmlIo io;
    RefT<All> readAll(const std::string& fields) {
        RefT<Object> root = io.read(std::string(decl) + "<All id=\"1\">\n" + fields + "</All>\n", memPath);
        return RefT<All>(root);
    }
};

TEST_F(ReadTest, SingleValues) {
    // Numbers may be in hexadecimal, 0x1F being 31, and blanks and line feeds around a number or a
    // truth word do not count, nor does the capital in True. A string is different: its blanks are
    // part of the value.
    RefT<All> a = readAll("<i>0x1F</i><b>\n True \n</b><d> -inf </d><s>  a  </s>\n");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->i.get(), 31);
    EXPECT_TRUE(a->b.get());
    EXPECT_EQ(a->d.get(), -INFINITY);
    EXPECT_EQ(a->s.get(), "  a  ");
    // An element with nothing but blanks gives no number, so i keeps the 7 it starts with.
    a = readAll("<i>   </i><s/><d>nan</d>");
    EXPECT_EQ(a->i.get(), 7);
    EXPECT_EQ(a->s.get(), "");
    EXPECT_TRUE(std::isnan(a->d.get()));
    // What could be read before the fault is kept: 12 from 12abc, and 1 and 2 from the list. The 3
    // behind the wrong word is lost, since reading the list stops there.
    a = readAll("<i>12abc</i><is>1 2 x 3</is>");
    EXPECT_EQ(a->i.get(), 12);
    EXPECT_EQ(a->is.get(), (std::vector<std::int32_t>{1, 2}));
    // One report for each of the two damaged fields.
    EXPECT_TRUE(io.reports.size() == 2);
}

TEST_F(ReadTest, OverflowLeavesTheValue) {
    // The single value is one below the smallest 32-bit integer, so i stays 7 and is not clamped
    // to the limit. Both limits themselves are taken. A leading 0 means octal, so 017 is 15.
    RefT<All> a = readAll("<i>-2147483649</i><is>-2147483648 2147483647 0x7fffffff 017 -16</is>");
    EXPECT_EQ(a->i.get(), 7);
    EXPECT_EQ(a->is.get(), (std::vector<std::int32_t>{INT32_MIN, INT32_MAX, INT32_MAX, 15, -16}));
}

TEST_F(ReadTest, StringForms) {
    // Blanks and line feeds inside the Base64 text are skipped: the pieces make YQE=, which
    // decodes to the two bytes 0x61 and 0x01. The blank lines around the text element are layout
    // and add nothing to the string.
    RefT<All> a = readAll(
        "<s>\n\n  <text encode=\"Base64\">\n YQ\n E= \n</text>\n\n</s>\n"
        "<ss><text/><text encode=\"\">x</text><text><![CDATA[<raw>]]></text></ss>");
    // The length is given so that the comparison covers exactly two bytes, the unprintable one
    // included.
    EXPECT_EQ(a->s.get(), std::string("a\x01", 2));
    EXPECT_EQ(a->ss.get(), (std::vector<std::string>{"", "x", "<raw>"}));
    // CDATA text reaches the value like any other text.
    a = readAll("<s>a<![CDATA[<b>&]]>c</s>");
    // The section is joined with the plain text on both sides, and its markup characters stay as
    // written.
    EXPECT_EQ(a->s.get(), "a<b>&c");
    EXPECT_TRUE(io.reports.empty());
}

struct LineEndCase {
    const char* name;
    const char* cdata; // the content of the section
    const char* value; // what the text of the same lines gives
};

void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class CDataLineEnds : public ::testing::TestWithParam<LineEndCase> {};

/// A CDATA section (a script, as tools write it) gives its lines as a text
/// node does: every line end a line feed, also where the library hands the
/// section on with its carriage returns. A script written with carriage
/// returns alone would otherwise be one line, ended by its first comment.
TEST_P(CDataLineEnds, GiveLineFeeds) {
    const LineEndCase& c = GetParam();
    // With a document type the library reads the whole document, without
    // one the reader of our own.
    for (const char* prolog : {"", "<!DOCTYPE All>\n"}) {
        // Built anew for each prolog, so the check for no reports covers one read only.
        XmlIo io;
        // The same section is put into a single string and into a text element of a string list,
        // because each field type collects its text in its own way and both must give the same
        // lines.
        RefT<All> a(io.read(std::string(decl) + prolog + "<All id=\"1\">\n<s><![CDATA[" + c.cdata +
                                "]]></s>\n<ss><text><![CDATA[" + c.cdata + "]]></text></ss>\n</All>\n",
                            memPath));
        ASSERT_TRUE(a) << prolog;
        EXPECT_EQ(a->s.get(), c.value) << prolog;
        EXPECT_EQ(a->ss.get(), std::vector<std::string>{c.value}) << prolog;
        EXPECT_TRUE(io.reports.empty()) << prolog;
    }
}

// A return directly followed by a feed is one line end; every other return is one by itself. So in
// ReturnBeforePair the first return gives a feed and the pair gives another, two in all, and in
// FeedThenReturn the order is wrong for a pair, which gives two again. OnlyReturns keeps three
// empty lines apart.
INSTANTIATE_TEST_SUITE_P(Table, CDataLineEnds,
                         ::testing::Values(LineEndCase{"LineFeeds", "// a\nx = 1;\n", "// a\nx = 1;\n"},
                                           LineEndCase{"CarriageReturns", "// a\rx = 1;\r", "// a\nx = 1;\n"},
                                           LineEndCase{"Pairs", "// a\r\nx = 1;\r\n", "// a\nx = 1;\n"},
                                           LineEndCase{"ReturnBeforePair", "a\r\r\nb", "a\n\nb"},
                                           LineEndCase{"FeedThenReturn", "a\n\rb", "a\n\nb"},
                                           LineEndCase{"OnlyReturns", "\r\r\r", "\n\n\n"},
                                           LineEndCase{"ReturnAtStart", "\rx", "\nx"}),
                         [](const ::testing::TestParamInfo<LineEndCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(ReadTest, InternalEntitiesAndDefaultAttributes) {
    // Entities may use others: hi takes in who, whose escaped ampersand becomes a plain one in the
    // value. The attribute list gives every ds a fixed length of 3 without the element saying so,
    // and that must be accepted like attributes written out, since it agrees with the field.
    RefT<Object> root = io.read(std::string(decl) +
                                    "<!DOCTYPE All [<!ENTITY who \"w&amp;rld\"><!ENTITY hi \"hello &who;\">"
                                    "<!ATTLIST ds fix CDATA \"yes\" n CDATA \"3\">]>\n"
                                    "<All id=\"1\"><s>&hi;!</s><i>&#x32;</i><ds>1 2 3</ds></All>\n",
                                memPath);
    RefT<All> a(root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->s.get(), "hello w&rld!");
    // The character reference 0x32 is the digit 2, so the number is read after references are
    // resolved.
    EXPECT_EQ(a->i.get(), 2);
    EXPECT_EQ(a->ds.get(), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(io.reports.empty());
}

TEST_F(ReadTest, FixedListsAndDynamicFields) {
    // A dynamic field whose name could not be an element name, here one with a blank, is written
    // as Field with a name attribute. The element q comes twice with different types.
    RefT<All> a = readAll(
        "<ds>4 5</ds><Field name=\"v w\" type=\"ints\" fix=\"yes\" n=\"3\" flags=\"4\">9</Field>"
        "<q type=\"bools\">TRUE false</q><q i=\"1\" type=\"string\">x</q>");
    // Two values for a list of three: the third keeps its default of 1.5.
    EXPECT_EQ(a->ds.get(), (std::vector<double>{4, 5, 1.5}));
    auto* v = dynamic_cast<MFieldInts*>(a->findField("v w").get());
    ASSERT_TRUE(v);
    // The flags attribute gives the 4, and fix adds FlagFix to it.
    EXPECT_EQ(v->getFlags(), 4u | Field::FlagFix);
    // A new fixed list has no defaults of its own to fall back on, so the places after the 9 hold
    // 0.
    EXPECT_EQ(v->get(), (std::vector<std::int32_t>{9, 0, 0}));
    // The last field of the object is the q given last, the string one.
    EXPECT_EQ(a->getField(a->getNumFields() - 1)->getName(), "q");
    EXPECT_EQ(a->getField(a->getNumFields() - 1)->getType(), Field::TypeString);
}

TEST_F(ReadTest, NullPointerOverridesADefault) {
    // A class whose pointer field does not start empty.
    static All target;
    // The constructor points p at target, so an object fresh from the factory already has a link
    // that the file has to undo.
    struct Pointing : All {
        Pointing() { p.set(PtrT<Object>(&target)); }
    };
    // Without this the reader would make a plain All for the tag, and the default under test would
    // not exist.
    io.classes["All"] = [](const FilePos&) { return RefT<Object>(new Pointing); };
    RefT<Object> obj(new Pointing);
    static_cast<Pointing&>(*obj).p.set(PtrT<Object>());
    const std::string text = io.save(obj);
    // Leaving the empty pointer out would be read back as the default, so the writer has to state
    // the null.
    EXPECT_NE(text.find("<null/>"), std::string::npos);
    RefT<All> back(io.read(text, memPath));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->p.get());
    // Saving what was read gives the same text, so the null survives a full round trip.
    EXPECT_EQ(io.save(RefT<Object>(back)), text);
}

TEST_F(ReadTest, RootGivenToTheContext) {
    RefT<Object> root(new All);
    // The given object is filled in place and handed back; no second All is made for the outermost
    // element.
    RefT<Object> back = io.read(std::string(decl) + "<All id=\"1\"><i>3</i></All>", memPath, root);
    EXPECT_EQ(back.get(), root.get());
    EXPECT_EQ(static_cast<All&>(*root).i.get(), 3);
    RefT<Object> other(new A);
    // The tag All does not fit an object of class A. That is reported, not thrown, and the caller
    // still gets the object it passed in.
    back = io.read(std::string(decl) + "<All id=\"1\"><i>3</i></All>", memPath, other);
    EXPECT_EQ(back.get(), other.get());
    ASSERT_EQ(io.reports.size(), 1u);
    EXPECT_EQ(io.reports[0].text, "Invalid XML element <All> for object A!");
}

TEST_F(ReadTest, EmptyAndHugeDocuments) {
    // An empty text is no error: the result is null and nothing is thrown.
    EXPECT_FALSE(io.read(""));
    // The length is checked before any byte is looked at.
    const char byte = '<';
    RefT<Kest::Importer::Context> ctx = io.importer->open();
    // One byte is there while the length claims 2147483648, so any look past the first byte would
    // leave the variable.
    EXPECT_THROW(ctx->read(&byte, std::size_t(1) << 31, memPath, io.errors, io.progress), ErrorLoadFile);
}

// The XML errors compose their texts once; the position stays in front of
// the full text.
TEST(XmlErrors, TextsAndPositions) {
    RefT<FilePath> file(new FilePath("/d/f.xml"));
    const FilePos at(file, 3, 0);
    All obj;
    // Stores the base class by value, which cuts off whatever a derived error adds. The rows hold
    // only if each constructor has already put the finished text into the base.
    struct Case {
        ErrorXml error;
        const char* text;
    };
    // Where a reference is given as an XmlRef, the file goes in front of the hash sign: without
    // one the text has #12, with one /d/f.xml#12. The two forms of the invalid tag differ in
    // whether the object it was meant for is known.
    const Case cases[] = {
        {ErrorXmlInvalidTag(at, "T"), "Invalid XML element <T>!"},
        {ErrorXmlInvalidTag(at, obj, "T"), "Invalid XML element <T> for object All!"},
        {ErrorXmlInvalidId(at, "T", "x"), "Invalid ID in XML element <T id='x'>!"},
        {ErrorXmlDoubleId(at, "T", "7"), "Duplicated ID in XML element <T id='7'>!"},
        {ErrorXmlInvalidRef(at, "T", "a#b"), "Invalid reference in XML element <T ref='a#b'>!"},
        {ErrorXmlInvalidRef(at, "T", XmlRef(at, RefT<FilePath>(), "12")),
         "Invalid reference in XML element <T ref='#12'>!"},
        {ErrorXmlInvalidRef(at, "T", XmlRef(at, file, "12")),
         "Invalid reference in XML element <T ref='/d/f.xml#12'>!"},
        {ErrorXmlInvalidRelTo(at, "T", "lib"), "Invalid base dir. ID in XML element <T relTo='lib'>!"},
        {ErrorXmlFieldMismatch(at, obj.i, "real"), "XML element <real> does not match type of field All.i!"},
    };
    for (const Case& c : cases) {
        // Errors are copied when they are collected or thrown, so the copy must carry text and
        // position as well.
        const ErrorXml copy(c.error);
        EXPECT_EQ(copy.text, c.text);
        EXPECT_EQ(copy.pos.line, 3u) << c.text;
        EXPECT_EQ(copy.pos.file.get(), file.get()) << c.text;
        // An ErrorFile made from the same position and text serves as the measure, so the test
        // does not fix how a position is written.
        EXPECT_EQ(copy.getFullText(), ErrorFile(at, c.text).getFullText());
    }
    // An error given a file alone has no line to name and holds 0.
    EXPECT_EQ(ErrorXml(file, "x").pos.line, 0u);
    // The template starts with its key in brackets and has %1 where the count goes. The message
    // table above expects the finished form, without the key and with the 2 filled in.
    EXPECT_EQ(std::string(_WarnXml_1_FieldsIgnored),
              "[Ko::Kest::WarnXml_1_FieldsIgnored]Obsolete contents in file.\n(%1 obsolete fields ignored silently.)\n"
              "You may consider to save the file for an update.");
}

/// Internal entities stand for their text wherever they are used, also next
/// to literal text; nested entities multiply within a budget.
TEST_F(ReadTest, EntitiesNextToText) {
    // Each value only comes out right when an entity is joined to its neighbours before reading: 1
    // and 7 make 17, 2. and 5 make 2.5, and fal and se make false. Taken piece by piece, i would
    // be 1.
    RefT<Object> root = io.read(std::string(decl) +
                                    "<!DOCTYPE All [<!ENTITY e \"7\"><!ENTITY h \"5\"><!ENTITY se \"se\">"
                                    "<!ENTITY n \"&e;&e;\">]>\n"
                                    "<All id=\"1\"><i>1&e;</i><d>2.&h;</d><b>fal&se;</b><s>&n;-&n;</s></All>\n",
                                memPath);
    RefT<All> a(root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->i.get(), 17);
    EXPECT_EQ(a->d.get(), 2.5);
    EXPECT_FALSE(a->b.get());
    // n stands for e twice, so the string takes 77 on both sides of the dash.
    EXPECT_EQ(a->s.get(), "77-77");
    EXPECT_TRUE(io.reports.empty()) << io.reports[0].text;
}

/// A value of a list may be split by an entity, a comment or a CDATA section:
/// the text of all the element's nodes together makes the values, and blanks
/// between entities still part them, in lists and single values alike.
TEST_F(ReadTest, ValuesAcrossTextNodes) {
    // In ds the pieces join to 7.5, 17 and -5e1, the comment inside the last one leaving no gap.
    // In w the blanks come from the text, from sp and from within n, so it reads 7 7 7 17: the
    // last 1 belongs to n and is completed by the e after it.
    RefT<Object> root = io.read(
        std::string(decl) +
            "<!DOCTYPE All [<!ENTITY e \"7\"><!ENTITY h \"5\"><!ENTITY ue \"ue\"><!ENTITY sp \" \">"
            "<!ENTITY n \"&e; 1\">]>\n"
            "<All id=\"1\"><is>1 2&e;</is><ds>&e;.&h; 1&e; -&h;e<!-- c -->1</ds>"
            "<bs>tr&ue; fal<![CDATA[se]]>&sp;TR&ue;</bs><Field name=\"w\" type=\"ints\">&e; &e;&sp;&n;&e;</Field>"
            "<Field name=\"x\" type=\"reals\">1e<![CDATA[ ]]>2 &h;</Field>\n<i>&e; &e;</i></All>\n",
        memPath);
    RefT<All> a(root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->is.get(), (std::vector<std::int32_t>{1, 27}));
    EXPECT_EQ(a->ds.get(), (std::vector<double>{7.5, 17, -50}));
    EXPECT_EQ(a->bs.get(), (std::vector<Bool>{Bool(true), Bool(false), Bool(true)}));
    auto* w = dynamic_cast<MFieldInts*>(a->findField("w").get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->get(), (std::vector<std::int32_t>{7, 7, 7, 17}));
    auto* x = dynamic_cast<MFieldReals*>(a->findField("x").get());
    ASSERT_TRUE(x);
    EXPECT_EQ(x->get(), (std::vector<double>{100, 5}));
    // A single field takes one value. The blank between the two entities ends it at 7 instead of
    // joining them to 77, and the rest is reported as wrong text.
    EXPECT_EQ(a->i.get(), 7);
    ASSERT_EQ(io.reports.size(), 1u);
    EXPECT_EQ(io.reports[0].text, "Wrong text in XML element <i>!");
    EXPECT_EQ(io.reports[0].line, 4u);
}

/// An entity whose text holds markup reads as if its text stood where it is
/// used, within the same budget.
TEST_F(ReadTest, EntitiesWithMarkup) {
    // g holds markup only through t, and t is read later on its own.
    RefT<Object> root =
        io.read(std::string(decl) +
                    "<!DOCTYPE All [<!ENTITY f \"<i>77</i><ss><text>a</text>&t;</ss>\">"
                    "<!ENTITY t \"<text>b&amp;</text>\"><!ENTITY e \"<b>x</b>\">"
                    "<!ENTITY g \"&t;\">]>\n"
                    "<All id=\"1\"><Field name=\"g\" type=\"strings\">&g;</Field>&f;\n<s>&e;</s></All>\n",
                memPath);
    // f brings in two whole fields, and the t inside its list adds a second string, so ss gets a
    // and b&. The same t reaches the dynamic field through g; using an entity in one place must
    // not use it up for the next.
    RefT<All> a(root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->i.get(), 77);
    EXPECT_EQ(a->ss.get(), (std::vector<std::string>{"a", "b&"}));
    EXPECT_EQ(a->s.get(), "");
    auto* g = dynamic_cast<MFieldStrings*>(a->findField("g").get());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->get(), (std::vector<std::string>{"b&"}));
    ASSERT_EQ(io.reports.size(), 1u);
    // Markup from an entity is held to the same rules as markup written in place: a string field
    // accepts no b element, and the error names the line where the entity is used.
    EXPECT_EQ(io.reports[0].text, "Unexpected XML element <b> in XML element <s>!");
    EXPECT_EQ(io.reports[0].line, 4u);

    std::string bomb = std::string(decl) + "<!DOCTYPE All [<!ENTITY a \"<i>1</i><i>2</i>\">";
    for (char c = 'b'; c <= 'p'; ++c) bomb += std::string("<!ENTITY ") + c + " \"" + std::string(8, ' ') + "\">";
    for (char c = 'b'; c <= 'p'; ++c) {
        std::string refs;
        for (int k = 0; k < 8; ++k) refs += std::string("&") + static_cast<char>(c - 1) + ";";
        bomb.replace(bomb.find(std::string("<!ENTITY ") + c + " \"") + 11, 8, refs);
    }
    bomb += "]>\n<All id=\"1\">&p;</All>\n";
    EXPECT_THROW(io.read(bomb, memPath), ErrorLoadFile);
}

/// Lines past 65535 are the element's own, as before.
TEST_F(ReadTest, LinesPastTheShortRange) {
    const std::string text = std::string(decl) + "<All id=\"1\">" + std::string(70000, '\n') + "<zz/>\n<yy>1</yy>" +
                             std::string(3, '\n') + "<All id=\"2\"\n x=\"1\"/>\n</All>\n";
    io.read(text, memPath);
    ASSERT_EQ(io.reports.size(), 3u);
    EXPECT_EQ(io.reports[0].line, 70002u);
    EXPECT_EQ(io.reports[0].text, "Unknown field type '' in XML element <zz>!");
    EXPECT_EQ(io.reports[1].line, 70003u);
    EXPECT_EQ(io.reports[2].line, 70007u); // where the start tag ends, as below that line
}

} // namespace
