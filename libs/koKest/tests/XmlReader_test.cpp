// The fast XML reader against libxml2's reader on the same bytes: the same
// nodes, names, values, attributes and lines where it reads a document, and
// the library's own nodes and errors where it leaves the document to it.
#include "support/xml/XmlTestHelpers.h"

#include "xml/FastReader.h"
#include "xml/ReaderCheck.h"
#include "xml/TextReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace KestXmlTest;
using Ko::Kest::Xml::compareReaders;
using Ko::Kest::Xml::FastReader;

namespace {

/// Whether the fast reader reads the whole document itself.
bool readsAlone(const std::string& doc) {
    // Nodes are discarded, since only the way the loop ends matters: End gives true, and a Stop,
    // where the rest would go to the library, gives false. False therefore doesn't mean the
    // document is malformed.
    FastReader reader(doc.data(), doc.size());
    FastReader::Step step;
    while ((step = reader.next()) == FastReader::Step::Node) {}
    return step == FastReader::Step::End;
}

// One row of either table. The name becomes the suffix of the generated test's name, so it may
// hold only letters, digits and underscores and must be unique within its table. The document is a
// C string that ends at its first NUL, so no row can test an embedded NUL byte.
struct Case {
    const char* name;
    const char* doc;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of its two pointers.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadAlone : public ::testing::TestWithParam<Case> {};

// Both checks are needed. An empty result from compareReaders means no difference, which a reader
// that handed over every document could also reach; readsAlone rules that out for these rows.
TEST_P(ReadAlone, SameNodesAsTheLibrary) {
    const std::string doc = GetParam().doc;
    EXPECT_TRUE(readsAlone(doc));
    EXPECT_EQ(compareReaders(doc.data(), doc.size()), "");
}

// ManyAttributes has 18 distinct names and is the counterpart of DuplicateAmongMany below, which
// also has 18 attributes but repeats a5 as the last one. Keep the two alike in size, so that the
// repeat is what separates them.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAlone,
    ::testing::Values(
        Case{"Declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>\n"},
        Case{"DeclarationAllPseudoAttributes", "<?xml version='1.0' encoding = 'UTF8' standalone=\"no\" ?><a/>"},
        Case{"NoDeclaration", "\n\n  <a x=\"1\"\n\ty='2'\r\n/>"},
        Case{"Content", "<a>\n  <b>text</b>\n  <c x=\"&lt;&amp;&#x41;&#66;\"/>\n</a>\n"},
        Case{"EmptyAndEndTag", "<a><b></b><c/><d >x</d  ></a>"},
        Case{"References", "<a>&lt;&gt;&amp;&apos;&quot;&#233;&#x10000;x&#10;y</a>"},
        Case{"BlankReferences", "<a>&#32;&#9;<b/>&#10;&#13; </a>"},
        Case{"LineEnds", "<a>\r\nx\ry\r\n\r\n<b\r\nc='1\r\n2\r3\t4'/>\r\n</a>\r\n"},
        Case{"Utf8", "<a t=\"\xc3\xa9\xe4\xb8\xad\">\xc3\xa9t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80]x]]</a>"},
        Case{"CommentsAndInstructions",
             "<!-- c1 --><?pi  some data ?>\n<a><!----><!-- a-b\r\n --><?x?>t<?y z?></a><!--e--><?p?>\n"},
        Case{"QuotesInValues", "<a x='\"' y=\"'\" z=\"a>b\"/>"},
        Case{"NamesWithDigitsDotsDashes", "<a.b-c_1 d-e.f='1'><a.b-c_1/></a.b-c_1>"},
        Case{"ManyAttributes",
             "<a a1='1' a2='1' a3='1' a4='1' a5='1' a6='1' a7='1' a8='1' a9='1' a10='1' a11='1' a12='1' a13='1' "
             "a14='1' a15='1' a16='1' a17='1' a18='1'/>"},
        Case{"TextAfterBlankLines", "<a>\n\n\n   x\n\n</a>"}, Case{"CData", "<a>x<![CDATA[<y>&amp;]]]>z</a>"},
        Case{"EmptyCData", "<a><![CDATA[]]><b/><![CDATA[]]></a>"},
        Case{"CDataLineEnds", "<a\n>\n<b\n\n><![CDATA[\r\nq\rw\n]]>\r\n</b><![CDATA[\n]]></a>"},
        Case{"CDataUtf8", "<a><![CDATA[\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80]]></a>"},
        Case{"CDataBetweenMarkup", "<a><!-- c --><![CDATA[x]]><!-- d --><![CDATA[y]]><?p?></a>"}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

class LeaveToLibrary : public ::testing::TestWithParam<Case> {};

// The reader has to give up on each row, and the comparison must still find no difference, whether
// the library then reads the document or rejects it.
TEST_P(LeaveToLibrary, StopsWhereTheLibraryTakesOver) {
    const std::string doc = GetParam().doc;
    EXPECT_FALSE(readsAlone(doc));
    EXPECT_EQ(compareReaders(doc.data(), doc.size()), "");
}

// The rows mix well-formed documents the fast reader declines, such as Namespace, AdjacentCData or
// Bom, with malformed ones such as Mismatch or BadCharRef. If the fast reader learns one of the
// well-formed forms, its row belongs in the ReadAlone table.
INSTANTIATE_TEST_SUITE_P(
    Table, LeaveToLibrary,
    ::testing::Values(
        Case{"DocumentType", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
        Case{"AdjacentCData", "<a>x<![CDATA[<y>]]><![CDATA[z]]></a>"}, Case{"CDataOutsideRoot", "<![CDATA[x]]><a/>"},
        Case{"UnclosedCData", "<a><![CDATA[x</a>"}, Case{"ControlInCData", "<a><![CDATA[\x01]]></a>"},
        Case{"BadUtf8InCData", "<a><![CDATA[\xc3(]]></a>"}, Case{"Namespace", "<a xmlns=\"u\"><b/></a>"},
        Case{"Prefix", "<p:a xmlns:p=\"u\"/>"}, Case{"XmlSpace", "<a xml:space=\"default\"> </a>"},
        Case{"Bom", "\xef\xbb\xbf<a/>"},
        Case{"OtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>"},
        Case{"OtherVersion", "<?xml version=\"1.1\"?><a/>"}, Case{"NonAsciiName", "<\xc3\xa9/>"},
        Case{"Mismatch", "<a><b></a>"}, Case{"Unclosed", "<a><b/>"}, Case{"Truncated", "<a x=\"1"},
        Case{"DuplicateAttribute", "<a x='1' x='2'/>"},
        Case{"DuplicateAmongMany",
             "<a a1='1' a2='1' a3='1' a4='1' a5='1' a6='1' a7='1' a8='1' a9='1' a10='1' a11='1' a12='1' a13='1' "
             "a14='1' a15='1' a16='1' a17='1' a5='1'/>"},
        Case{"NoSpaceBetweenAttributes", "<a x='1'y='2'/>"}, Case{"LessThanInValue", "<a x='<'/>"},
        Case{"UndefinedEntity", "<a>&nbsp;</a>"}, Case{"BadCharRef", "<a>&#0;</a>"},
        Case{"UpperHexCharRef", "<a>&#X41;</a>"}, Case{"SurrogateCharRef", "<a>&#xD800;</a>"},
        Case{"BadUtf8", "<a>\xc3(</a>"}, Case{"Overlong", "<a>\xc0\xaf</a>"},
        Case{"EncodedSurrogate", "<a>\xed\xa0\x80</a>"}, Case{"ControlCharacter", "<a>\x01</a>"},
        Case{"CDataEndInText", "<a>]]></a>"}, Case{"TextOutsideRoot", "<a/>x"}, Case{"TwoRoots", "<a/><b/>"},
        Case{"NoRoot", "<!-- only -->"}, Case{"DoubleHyphen", "<a><!-- a -- b --></a>"},
        Case{"ReservedInstruction", "<a><?xml-stylesheet x?></a>"},
        Case{"DeclarationNotFirst", " <?xml version=\"1.0\"?><a/>"}, Case{"NameStartsWithDigit", "<1a/>"}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

/// A random well-formed document: nesting, attributes, texts of every kind
/// (long ones across the blocks the library is fed in, line ends of all
/// forms, references, characters outside ASCII), comments and instructions.
class DocGenerator {
public:
    // The seed alone decides the document, so a seed printed by a failed assertion is enough to
    // rebuild the undamaged text.
    explicit DocGenerator(unsigned seed) : rng_(seed) {}

    // The declaration has to come before anything misc writes, because even one blank ahead of it
    // makes it an error, as the DeclarationNotFirst row shows. Exactly one element is written at
    // depth 0, so there is a single root and the result is never empty.
    std::string make() {
        std::string doc;
        if (chance(2)) doc += pick({"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", "<?xml version='1.0'?>"});
        misc(doc);
        element(doc, 0);
        misc(doc);
        return doc;
    }

private:
    // True once in n draws on average; n must not be 0.
    bool chance(unsigned n) { return rng_() % n == 0; }
    // The bound is included: upTo(2) yields 0, 1 or 2.
    std::size_t upTo(std::size_t n) { return rng_() % (n + 1); }
    // Returning the pointer is fine after the list is gone because callers pass string literals,
    // which live as long as the program. The list must not be empty.
    const char* pick(std::initializer_list<const char*> items) { return items.begin()[rng_() % items.size()]; }

    // Writes just what XML allows outside the root: blanks, comments and instructions. The comment
    // text differs from the one element writes, so the CDATA test, which replaces that other
    // comment, never puts a section outside the root.
    void misc(std::string& doc) {
        for (std::size_t i = upTo(2); i > 0; --i) {
            doc += pick({"\n", " ", "\r\n", "\t"});
            if (chance(3)) doc += "<!-- note \r\n -->";
            if (chance(4)) doc += "<?tool run?>";
        }
    }

    // Writes one element and, by recursion, its content. The name is kept for the end tag, so tags
    // always match.
    void element(std::string& doc, int depth) {
        const char* name = pick({"a", "Bb", "c.d", "e-f", "g_1"});
        doc += '<';
        doc += name;
        const std::size_t numAttrs = upTo(3);
        // Numbering the names x0, x1, x2 keeps them distinct within a tag. Each separator starts
        // with a blank or line end, as attributes need.
        for (std::size_t i = 0; i < numAttrs; ++i) {
            doc += pick({" ", "\n ", "\r\n\t"});
            doc += "x";
            doc += std::to_string(i);
            doc += pick({"=", " = "});
            const char quote = chance(2) ? '"' : '\'';
            doc += quote;
            // No value holds a raw quote or a raw less-than sign, so each fits inside either kind
            // of quote.
            doc += pick({"1", "a b", "&lt;&amp;", "&#x20;&#9;", "t\tu\nv\r\nw\rx", "\xc3\xa9", ">", ""});
            doc += quote;
        }
        // Bounds the recursion: depth 6 always closes at once, so at most seven elements nest,
        // counting the root at depth 0. Above that, one in six is empty.
        if (depth > 5 || chance(6)) {
            doc += pick({"/>", " />"});
            return;
        }
        doc += '>';
        for (std::size_t i = upTo(5); i > 0; --i) {
            // Values 3 and 4 both fall to the default, so two children in five are text.
            switch (rng_() % 5) {
                case 0: element(doc, depth + 1); break;
                // AgreesWithTheLibraryOnCDataSections searches for this exact string and puts its
                // sections there. Changing it here alone would leave that test without any
                // sections.
                case 1: doc += "<!-- c -->"; break;
                case 2: doc += pick({"<?p?>", "<?p d?>"}); break;
                default: text(doc); break;
            }
        }
        doc += "</";
        doc += name;
        doc += pick({">", " >", "\n>"});
    }

    // Writes character data that may be empty. No piece holds a raw greater-than sign, so brackets
    // from neighbouring pieces can never form the CDATA end mark, which is an error in text.
    void text(std::string& doc) {
        if (chance(3)) {
            // Plain text across a block: where the library first hands it on
            // decides its line.
            for (std::size_t i = 20 + upTo(150); i > 0; --i)
                doc += pick({"word", " ", "\n", "\n\n", "0123456789012345678901234567890123456789"});
            if (chance(2)) doc += pick({"&lt;", "\r\n", "\r", "\xc3\xa9", "\t", "]"});
            // Half of the long plain runs end here; the others go on into the mixed pieces, so
            // references and other line ends also turn up late in a long text.
            if (chance(2)) return;
        }
        // One text in four gets 40 to 240 pieces, the rest 0 to 6. Pieces may join up: a carriage
        // return followed by a newline piece becomes a single line end.
        const std::size_t pieces = chance(4) ? 40 + upTo(200) : upTo(6);
        for (std::size_t i = 0; i < pieces; ++i)
            doc += pick({"word",   " ",        "  ",           "\n",
                         "\n\n",   "\r\n",     "\r",           "\t",
                         "&lt;",   "&amp;",    "&#10;",        "&#x20;",
                         "&#233;", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                         "]",      "x]]y",     "-1.25e3 ",     "0123456789012345678901234567890123456789"});
    }

    // Every choice draws from this one sequence, so adding, removing or reordering a draw changes
    // the documents of all seeds and can shift the counts the tests below compare with their
    // thresholds.
    std::mt19937 rng_;
};

// Agreement alone would also hold if the fast reader left each document to the library, so the
// test counts those it finishes by itself.
TEST(FastReader, AgreesWithTheLibraryOnGeneratedDocuments) {
    int alone = 0;
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        const std::string doc = DocGenerator(seed).make();
        // The difference is cut to 300 characters to keep a failure message readable; an empty one
        // stays empty.
        ASSERT_EQ(compareReaders(doc.data(), doc.size()).substr(0, 300), "") << "seed " << seed;
        alone += readsAlone(doc);
    }
    // Nearly all of them without the library.
    EXPECT_GT(alone, 1400);
}

// Only agreement is checked, with no count of documents read alone, because damage may leave a
// document well-formed or break it. Both outcomes must match the library's.
TEST(FastReader, AgreesWithTheLibraryOnDamagedDocuments) {
    // This generator runs on through all rounds, so the damage done to one seed depends on the
    // draws before it. To repeat a failure, start again from seed 1.
    std::mt19937 rng(99);
    // Markup characters, blanks, a control character and stray bytes that break UTF-8 sequences.
    // Using sizeof minus 1 in the draws leaves out the terminating NUL.
    const char specials[] = "<>&;/'\"=!?-]#x\r\n\t \x01\x80\xc3\xff";
    for (unsigned seed = 1; seed <= 1500; ++seed) {
        std::string doc = DocGenerator(seed).make();
        switch (rng() % 4) {
            // The new length is below the old one, so at least one byte goes and the document may
            // become empty.
            case 0: doc.resize(rng() % doc.size()); break;
            case 1: doc[rng() % doc.size()] = specials[rng() % (sizeof specials - 1)]; break;
            case 2: doc.insert(rng() % doc.size(), 1, specials[rng() % (sizeof specials - 1)]); break;
            // Removes one to three bytes, fewer if the end comes first.
            default: doc.erase(rng() % doc.size(), 1 + rng() % 3); break;
        }
        ASSERT_EQ(compareReaders(doc.data(), doc.size()).substr(0, 300), "") << "seed " << seed;
    }
}

/// CDATA sections in the generated documents' content, short and long across
/// the blocks the library is fed in, with line ends of all forms, brackets
/// and markup inside.
TEST(FastReader, AgreesWithTheLibraryOnCDataSections) {
    std::mt19937 rng(5);
    // No piece begins with a greater-than sign, so brackets inside can't close a section early. A
    // section ending in two brackets is then followed by the real end mark, giving four brackets
    // in a row of which the last two close it.
    const char* const pieces[] = {
        "x",   " ",   "\n",    "\r\n", "\r",       "]",  "]]",
        "]]]", "<b>", "&amp;", "\t",   "\xc3\xa9", "--", "0123456789012345678901234567890123456789"};
    const std::string comment = "<!-- c -->";
    int alone = 0;
    for (unsigned seed = 1; seed <= 800; ++seed) {
        std::string doc = DocGenerator(seed).make();
        for (std::size_t at = doc.find(comment); at != std::string::npos; at = doc.find(comment, at)) {
            std::string section = "<![CDATA[";
            // One section in four has 20 to 169 pieces, the others 0 to 5, so empty sections occur
            // too.
            for (std::size_t i = rng() % 4 == 0 ? 20 + rng() % 150 : rng() % 6; i > 0; --i)
                section += pieces[rng() % std::size(pieces)];
            section += "]]>";
            doc.replace(at, comment.size(), section);
            // Continues the search behind the new section. Two comments that stood side by side
            // become two sections in a row, the case the reader leaves to the library.
            at += section.size();
        }
        ASSERT_EQ(compareReaders(doc.data(), doc.size()).substr(0, 300), "") << "seed " << seed;
        alone += readsAlone(doc);
    }
    // Two sections in a row are the library's, the rest reads alone.
    EXPECT_GT(alone, 700);
}

/// A section of many megabytes (an action script pasted in by another tool)
/// is read without the library, whose reader takes minutes over a section
/// above 10 MB.
TEST(FastReader, ReadsALongCDataSectionAlone) {
    // Each line ends in a near miss of the end mark, two brackets, a blank, then a bracket and a
    // greater-than sign, so the scan has to reject false ends throughout. Line ends are plain
    // newlines, so the expected value equals the source text.
    std::string text;
    while (text.size() < 12'000'000) text += "var x = getTime() > 1 ? 1 : 0; // ]] ]>\n";
    const std::string doc = "<a>\n<s\n><![CDATA[" + text + "]]></s>\n</a>\n";
    FastReader reader(doc.data(), doc.size());
    FastReader::Step step;
    std::size_t sections = 0;
    while ((step = reader.next()) == FastReader::Step::Node) {
        if (reader.type() != Ko::Kest::Xml::NodeCData) continue;
        ++sections;
        // Compared as a boolean so that a failure doesn't print two strings of 12 MB.
        EXPECT_TRUE(reader.value() == text);
        EXPECT_EQ(reader.line(), 3u);
    }
    EXPECT_EQ(step, FastReader::Step::End);
    EXPECT_EQ(sections, 1u);
}

/// Texts past line 65535 keep their lines; elements keep theirs through
/// their end tags.
TEST(FastReader, LinesPastTheShortRange) {
    std::string doc = "<a>" + std::string(70000, '\n');
    for (int i = 0; i < 20; ++i) doc += "<b x='1'\n>t\nu</b>\n text \r\n<c/><c><![CDATA[q]]></c>";
    doc += "</a>";
    ASSERT_TRUE(readsAlone(doc));
    EXPECT_EQ(compareReaders(doc.data(), doc.size()).substr(0, 300), "");
    FastReader reader(doc.data(), doc.size());
    std::uint32_t lastB = 0;
    while (reader.next() == FastReader::Step::Node) {
        if (reader.type() == Ko::Kest::Xml::NodeElement && reader.name() == "b") lastB = reader.line();
        if (reader.type() == Ko::Kest::Xml::NodeEndElement && reader.name() == "b") {
            // The end tag stands one line below the end of its start tag, yet must report the
            // start tag's line. One variable is enough because the b elements don't nest.
            EXPECT_EQ(reader.line(), lastB);
        }
    }
    // The last b follows 19 rounds of four lines, and its start tag closes one line further down,
    // which is the line that counts: 70001 + 76 + 1 = 70078.
    EXPECT_EQ(lastB, 70001u + 19 * 4 + 1);
}

/// Depth costs heap, not stack; many attributes are checked for doubles
/// without comparing every pair; a truncated document is never read whole.
TEST(FastReader, HostileInputEndsCleanly) {
    // Reads to the end or the stop and returns that last step; the node count comes back through
    // the reference and is overwritten on each call.
    const auto steps = [](const std::string& doc, std::uint64_t& nodes) {
        FastReader reader(doc.data(), doc.size());
        FastReader::Step step;
        while ((step = reader.next()) == FastReader::Step::Node) {}
        nodes = reader.numNodes();
        return step;
    };
    std::uint64_t nodes = 0;
    constexpr std::size_t depth = 500000;
    std::string deep;
    for (std::size_t i = 0; i < depth; ++i) deep += "<a>";
    // With no end tag at all, the 500000 start tags are still delivered as nodes before the reader
    // stops.
    EXPECT_EQ(steps(deep, nodes), FastReader::Step::Stop);
    EXPECT_EQ(nodes, depth);
    for (std::size_t i = 0; i < depth; ++i) deep += "</a>";
    EXPECT_EQ(steps(deep, nodes), FastReader::Step::End);
    // Start and end tags count as one node each.
    EXPECT_EQ(nodes, 2 * depth);

    std::string wide = "<a";
    // The tag is left open so that both endings below can be added to it. Comparing each pair
    // among 50000 names would take about 1.25 billion comparisons.
    for (int i = 0; i < 50000; ++i) wide += " a" + std::to_string(i) + "='1'";
    EXPECT_EQ(steps(wide + "/>", nodes), FastReader::Step::End);
    EXPECT_EQ(steps(wide + " a49999='2'/>", nodes), FastReader::Step::Stop);
    // The repeat is noticed before the element is handed out, so no node has been counted.
    EXPECT_EQ(nodes, 0u);

    // Cut anywhere: complete only where the rest was blanks or notes after
    // the root, as for the library.
    const std::string doc = DocGenerator(7).make();
    for (std::size_t cut = 0; cut < doc.size(); ++cut) {
        const std::string part = doc.substr(0, cut);
        // Cuts that end in Stop need no more checking here. Where a cut counts as complete, the
        // library must accept the same prefix with the same nodes.
        if (steps(part, nodes) == FastReader::Step::End) {
            EXPECT_EQ(compareReaders(part.data(), part.size()), "") << cut;
        }
    }
}

/// Where the fast reader stops at an error, the load fails with the library's
/// message, as it always did.
TEST(FastReader, ErrorsInTheLibrarysWords) {
    XmlIo io;
    const std::string doc = std::string("<?xml version=\"1.0\"?>\n<All id=\"1\">\n<i>1</i>\n") +
                            std::string(5000, ' ') + "\n<s>x</t>\n</All>\n";
    try {
        io.read(doc);
        FAIL() << "nothing thrown";
    } catch (const ErrorLoadFile& e) {
        EXPECT_EQ(e.text,
                  "Cannot load file '/tmp/kestxml/mem.xml'!\nOpening and ending tag mismatch: s line 5 and t\n"
                  "In line 5 of the document.");
    }
}

/// Documents the fast reader leaves to the library load as they did: two
/// CDATA sections in a row deep in the document hand the rest over.
TEST(FastReader, HandsOverInTheMiddle) {
    XmlIo io;
    // The value i comes before the two sections, while d and is come after them, so the checks
    // cover both sides of the handover. The second section is empty: it adds nothing to s but
    // still makes two in a row.
    RefT<Object> root = io.read(
        "<All id=\"1\">\n<i>5</i>\n<s>a<![CDATA[<b>]]><![CDATA[]]>c</s>\n<d>2.5</d>\n<is>1 2</is>\n<x/>\n</All>\n");
    RefT<All> a(root);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->i.get(), 5);
    EXPECT_EQ(a->s.get(), "a<b>c");
    EXPECT_EQ(a->d.get(), 2.5);
    EXPECT_EQ(a->is.get(), (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(io.reports.size(), 1u);
    EXPECT_EQ(io.reports[0].line, 6u);
}

} // namespace
