// The XML writer: layout, numbering, default fields, the exporter's
// configuration and saving through a temporary file.
#include <koTest/KestXmlClasses.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlWriter.h>
#include <koUtil/Binary.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtil/Xml.h>

#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <tuple>
#include <vector>

using namespace KestXmlTest;

namespace {

const char* const xmlExts[] = {"xml", nullptr};

struct WriterTest : ::testing::Test {
    Log log;
    LogCounter counter{log};
    ErrorManager errors{log};
    Progress progress;
    NameNewObjMap classes = makeClassMap();
    RefT<Xml::Exporter> exporter{new Xml::Exporter("xml", "XML", xmlExts, classes)};

    std::string save(const RefT<Object>& root, bool noDefaultFields = true, std::uint32_t step = 2,
                     std::uint32_t start = 0) {
        RefT<Kest::Exporter::Context> ctx = exporter->open(root);
        auto& xctx = static_cast<Xml::Exporter::Context&>(*ctx);
        if (!noDefaultFields) xctx.setConfig("noDefaultFields", "no", errors);
        std::string text;
        xctx.save(text, "mem.xml", errors, progress, step, start);
        return text;
    }

    ScratchDir scratch;
    const std::string& tempDir() const { return scratch.path(); }
};

/// The example of the file format: root A owning a B through r and pointing
/// at it through p.
RefT<Object> makeExample() {
    RefT<A> a(new A);
    RefT<B> b(new B);
    a->n.set(3);
    a->s.set("a&b");
    const double v[] = {1, 2, 0.5};
    b->v.set(3, v);
    new FieldBool(*b, "f", 0, Bool(true));
    a->r.set(RefT<Object>(b));
    a->p.set(PtrT<Object>(b));
    return RefT<Object>(a);
}

TEST_F(WriterTest, WorkedExampleIsByteExact) {
    std::string text = save(makeExample(), false);
    EXPECT_EQ(text, KoTest::readFile(std::string(KO_TEST_SOURCE_DIR) + "/data/XmlExample.xml"));
}

TEST_F(WriterTest, RootWithoutWrittenFieldsIsOneEmptyElement) {
    EXPECT_EQ(save(RefT<Object>(new All)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<All id=\"1\"/>\n");
    // Without defaults every field but the transient one is written.
    std::string all = save(RefT<Object>(new All), false);
    EXPECT_NE(all.find("<b>TRUE</b>"), std::string::npos);
    EXPECT_NE(all.find("<ds fix=\"yes\" n=\"3\">1.5 1.5 1.5</ds>"), std::string::npos);
    EXPECT_NE(all.find("<bs/>"), std::string::npos);
    EXPECT_NE(all.find("<p>\n    <null/>\n  </p>"), std::string::npos);
    EXPECT_EQ(all.find("<t>"), std::string::npos);
}

TEST_F(WriterTest, ClassWithoutFactoryGetsNoDefaults) {
    classes.erase("All");
    std::string text = save(RefT<Object>(new All));
    EXPECT_NE(text.find("<i>7</i>"), std::string::npos);
}

TEST_F(WriterTest, ValuesAndNames) {
    RefT<Sub> o(new Sub);
    o->d.set(2.0);
    o->i.set(-5);
    o->odd.set("x");
    o->s.set(std::string("a\x01", 2));
    new FieldReal(*o, "x", 0, -std::numeric_limits<double>::infinity());
    new FieldReal(*o, "x", 0, 0.1);
    new FieldInt(*o, "y", 6, 1);
    new MFieldInts(*o, "z", Field::FlagFix | 4, 2, 3);
    std::string text = save(RefT<Object>(o), true, 4, 2);
    const char* expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "  <Sub id=\"1\">\n"
        "      <i>-5</i>\n"
        "      <d>2</d>\n"
        "      <s>\n"
        "          <text encode=\"Base64\">YQE=</text>\n"
        "      </s>\n"
        "      <Field name=\"3d\">x</Field>\n"
        "      <x type=\"real\">-inf</x>\n"
        "      <x i=\"1\" type=\"real\">0.10000000000000001</x>\n"
        "      <y type=\"int\" flags=\"6\">1</y>\n"
        "      <z type=\"ints\" flags=\"4\" fix=\"yes\" n=\"2\">3 3</z>\n"
        "  </Sub>\n";
    EXPECT_EQ(text, expected);
}

/// A class whose member fields are named per object.
class Named : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Named"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    Named(const char* first, const char* second, std::int32_t value)
        : x{*this, first, 0, value}, y{*this, second, 0, value + 1} {}
    FieldInt x;
    FieldInt y;
    MFieldRefs kids{*this, "kids"};
};

/// Objects of one class share their field layout, not their field names:
/// each object is written with its own names, a repeated name numbered.
TEST_F(WriterTest, FieldNamesOfEachObjectOfAClass) {
    RefT<Named> root(new Named("a", "b", 1));
    for (auto [first, second, value] : {std::tuple("a", "a", 3), std::tuple("c", "3d", 5), std::tuple("a", "b", 7)})
        root->kids.add(RefT<Object>(new Named(first, second, value)));
    EXPECT_EQ(save(RefT<Object>(root)),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Named id=\"1\">\n"
              "  <a>1</a>\n"
              "  <b>2</b>\n"
              "  <kids>\n"
              "    <Named id=\"2\">\n"
              "      <a>3</a>\n"
              "      <a i=\"1\">4</a>\n"
              "      <kids/>\n"
              "    </Named>\n"
              "    <Named id=\"3\">\n"
              "      <c>5</c>\n"
              "      <Field name=\"3d\">6</Field>\n"
              "      <kids/>\n"
              "    </Named>\n"
              "    <Named id=\"4\">\n"
              "      <a>7</a>\n"
              "      <b>8</b>\n"
              "      <kids/>\n"
              "    </Named>\n"
              "  </kids>\n"
              "</Named>\n");
}

/// Names of one length that differ in a single byte, first, middle or last,
/// are told apart at every length the comparison handles in pieces.
TEST_F(WriterTest, FieldNamesDifferingInOneByte) {
    for (std::size_t n = 1; n <= 20; ++n)
        for (std::size_t at : {std::size_t(0), n / 2, n - 1}) {
            std::string base, other;
            for (std::size_t i = 0; i < n; ++i) base += static_cast<char>('a' + i % 26);
            other = base;
            other[at] = 'Z';
            RefT<Named> root(new Named(base.c_str(), "y", 1));
            root->kids.add(RefT<Object>(new Named(other.c_str(), "y", 3)));
            const std::string text = save(RefT<Object>(root));
            EXPECT_NE(text.find("  <" + base + ">1</" + base + ">\n"), std::string::npos) << text;
            EXPECT_NE(text.find("      <" + other + ">3</" + other + ">\n"), std::string::npos) << text;
        }
}

/// Reals of every magnitude, rounding ties and carries come out as the
/// library's general conversion with 17 significant digits writes them.
TEST_F(WriterTest, RealsMatchTheGeneralConversion) {
    std::vector<double> values{0.0,
                               -0.0,
                               0.1,
                               -0.1,
                               2.0,
                               1e-5,
                               1e-7,
                               1e16,
                               1e17,
                               1e22,
                               123456789012345678.0,
                               1234567890123456.25,
                               1234567890123456.75,
                               2251799813685248.5,
                               4503599627370495.5,
                               9007199254740991.0,
                               99999999999999999.0,
                               0.000123456789,
                               5e-324,
                               1.7976931348623157e308,
                               std::numeric_limits<double>::min(),
                               0.3,
                               1.0 / 3.0,
                               100.0,
                               12345.0,
                               0.0001,
                               0.00001};
    for (int k = -9; k <= 19; ++k) {
        const double p = std::pow(10.0, k);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, 1e300));
    }
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        // Random bit patterns cover all exponents; scaled uniforms the common ones.
        double bitsValue = std::bit_cast<double>(rng());
        if (std::isfinite(bitsValue)) values.push_back(bitsValue);
        const double scaled = (unit(rng) - 0.5) * std::pow(10.0, static_cast<int>(rng() % 30) - 9);
        values.push_back(scaled);
        values.push_back(std::round(scaled * 4.0) / 4.0);
    }
    RefT<All> o(new All);
    new MFieldReals(*o, "v", 0, values);
    std::string expected = "<v type=\"reals\">";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, values[i], std::chars_format::general, 17);
        if (i) expected += ' ';
        expected.append(buf, res.ptr);
    }
    expected += "</v>\n";
    std::string text = save(RefT<Object>(o));
    EXPECT_NE(text.find(expected), std::string::npos);
}

TEST_F(WriterTest, ElementNamesAndAsciiEscapes) {
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"_a.b-c9", "  <_a.b-c9 type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</_a.b-c9>\n"},
        {"xmlName", "  <Field name=\"xmlName\" type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</Field>\n"},
        {"XmLx", "  <Field name=\"XmLx\" type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</Field>\n"},
        {"xm", "  <xm type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</xm>\n"},
        {"a:b", "  <Field name=\"a:b\" type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</Field>\n"},
        {"-a", "  <Field name=\"-a\" type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</Field>\n"},
        {"a b", "  <Field name=\"a b\" type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</Field>\n"},
        {"\xc3\xa9t\xc3\xa9", "  <\xc3\xa9t\xc3\xa9 type=\"string\">q&quot;&apos;&amp;&lt;&gt;z</\xc3\xa9t\xc3\xa9>\n"},
    };
    for (const Case& c : cases) {
        RefT<A> o(new A);
        new FieldString(*o, c.name, 0, std::string("q\"'&<>z"));
        std::string text = save(RefT<Object>(o));
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name << "\n" << text;
    }
}

/// Pieces larger than the writer's buffer: a long indentation and a long
/// string, in memory and in a file.
TEST_F(WriterTest, LongIndentationAndLongText) {
    RefT<A> o(new A);
    const std::string value = std::string(300000, 'a') + "<" + std::string(400000, 'b');
    o->s.set(value);
    const std::uint32_t start = 700000;
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    expected += std::string(start, ' ') + "<A id=\"1\">\n";
    expected +=
        std::string(start + 2, ' ') + "<s>" + std::string(300000, 'a') + "&lt;" + std::string(400000, 'b') + "</s>\n";
    expected += std::string(start, ' ') + "</A>\n";
    EXPECT_TRUE(save(RefT<Object>(o), true, 2, start) == expected);

    const std::string path = tempDir() + "/long.xml";
    RefT<Kest::Exporter::Context> ctx = exporter->open(RefT<Object>(o));
    static_cast<Xml::Exporter::Context&>(*ctx).save(path, errors, progress, 2, start);
    EXPECT_TRUE(KoTest::readFile(path) == expected);
    unlinkFile(path.c_str());
}

TEST_F(WriterTest, StringsAndEscapes) {
    RefT<All> o(new All);
    o->s.set("");
    o->ss.set(std::vector<std::string>{"<a>", std::string("\x02"), "", "l1\nl2 \xc3\xa9"});
    std::string text = save(RefT<Object>(o));
    EXPECT_NE(text.find("  <s></s>\n"), std::string::npos);
    EXPECT_NE(text.find("  <ss>\n"
                        "    <text>&lt;a&gt;</text>\n"
                        "    <text encode=\"Base64\">Ag==</text>\n"
                        "    <text></text>\n"
                        "    <text>l1&#xA;l2 &#xE9;</text>\n"
                        "  </ss>\n"),
              std::string::npos)
        << text;
}

// Texts are copied into the output in pieces of fixed sizes that overlap:
// every length around those sizes comes out whole, with no byte of a
// neighbour.
TEST_F(WriterTest, TextsOfEveryShortLengthAreWrittenWhole) {
    RefT<All> o(new All);
    std::vector<std::string> texts;
    std::string expected = "  <ss>\n";
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>((i % 2 ? 'A' : 'a') + (n + i) % 26);
        texts.push_back(text);
        expected += "    <text>" + text + "</text>\n";
    }
    expected += "  </ss>\n";
    o->ss.set(texts);
    const std::string text = save(RefT<Object>(o));
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Short texts with the reserved characters are escaped in place, longer ones
// piece by piece: every length on both sides of that border, with entities
// at the ends and side by side, comes out as the entities of each character,
// in single strings and in lists, in memory and in a file whose buffer is
// handed over between two texts many times.
TEST_F(WriterTest, EscapedTextsOfEveryShortLengthAreWrittenWhole) {
    const std::string reserved = "\"&'<>";
    // The writer's escapes are those of Ko::utf8ToXml.
    const auto escaped = [](const std::string& text) {
        const char* end = nullptr;
        return Ko::utf8ToXml(text.data(), text.size(), end);
    };
    RefT<All> o(new All);
    std::vector<std::string> texts;
    std::string expected = "  <ss>\n";
    for (int round = 0; round < 400; ++round) {
        for (std::size_t n = 1; n <= 48; ++n) {
            std::string text;
            for (std::size_t i = 0; i < n; ++i) {
                const bool entity = i == 0 || i + 1 == n || (i + round) % 5 < 2;
                text += entity ? reserved[(i + n + round) % reserved.size()] : static_cast<char>('a' + (n + i) % 26);
            }
            texts.push_back(text);
            expected += "    <text>" + escaped(text) + "</text>\n";
        }
    }
    expected += "  </ss>\n";
    o->ss.set(texts);
    const std::string text = save(RefT<Object>(o));
    EXPECT_NE(text.find(expected), std::string::npos);

    const std::string path = tempDir() + "/escapes.xml";
    RefT<Kest::Exporter::Context> ctx = exporter->open(RefT<Object>(o));
    ctx->save(path, errors, progress);
    EXPECT_TRUE(KoTest::readFile(path) == text);
    unlinkFile(path.c_str());

    for (std::size_t n : {std::size_t(1), std::size_t(39), std::size_t(40), std::size_t(41), std::size_t(48)}) {
        RefT<All> single(new All);
        single->s.set(texts[n - 1]);
        EXPECT_NE(save(RefT<Object>(single)).find("  <s>" + escaped(texts[n - 1]) + "</s>\n"), std::string::npos) << n;
    }
}

// Texts are sorted by the bytes they hold, several at a time, the bytes of a
// short text read as words that overlap: one byte of each kind at every place
// of texts of every length around the sizes read at once makes the text that
// the byte asks for, as it is, escaped or in Base64.
TEST_F(WriterTest, EachKindOfByteAtEachPlaceIsSeen) {
    const std::string bytes[] = {"\"", "&",    "'", "<", ">",    "\x01",     "\t",
                                 "\n", "\x1f", " ", "~", "\x7f", "\xc3\xa9", "\xff"};
    const auto expected = [](const std::string& text) {
        if (!isGoodXmlValue(text)) {
            std::string base64(4 * ((text.size() + 2) / 3), '\0');
            toBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size(), base64.data());
            return "    <text encode=\"Base64\">" + base64 + "</text>\n";
        }
        const char* end = nullptr;
        return "    <text>" + utf8ToXml(text.data(), text.size(), end) + "</text>\n";
    };
    RefT<All> o(new All);
    std::vector<std::string> texts;
    std::string lines = "  <ss>\n";
    for (const std::string& byte : bytes)
        for (std::size_t n = byte.size(); n <= 40; ++n)
            for (std::size_t at = 0; at + byte.size() <= n; ++at) {
                std::string text(n, 'a');
                text.replace(at, byte.size(), byte);
                texts.push_back(text);
                lines += expected(text);
            }
    lines += "  </ss>\n";
    o->ss.set(texts);
    const std::string text = save(RefT<Object>(o));
    EXPECT_NE(text.find(lines), std::string::npos);
}

// A field's element is made in one piece of the output when its
// indentation and tags are short, else piece by piece: names and
// indentations on both sides of those borders make the same lines.
TEST_F(WriterTest, FieldElementsOnBothSidesOfOnePiece) {
    for (const std::uint32_t start : {58u, 61u, 62u, 63u, 64u, 70u})
        for (const std::size_t size : {1u, 60u, 90u, 100u, 110u, 150u, 190u, 200u, 260u, 400u}) {
            RefT<A> o(new A);
            const std::string name(size, 'f');
            new FieldBool(*o, name.c_str(), 0, Bool(true));
            new FieldInt(*o, name.c_str(), 0, -7);
            new FieldReal(*o, name.c_str(), 0, 0.1);
            new FieldString(*o, name.c_str(), 0, std::string("plain"));
            new FieldString(*o, name.c_str(), 0, std::string("a<b>&c"));
            new FieldPtr(*o, name.c_str(), 0, PtrT<Object>(o));
            new FieldPtr(*o, name.c_str(), 0, PtrT<Object>());
            const std::string in(start + 2, ' ');
            const auto line = [&](int i, const char* type, const std::string& value) {
                return in + "<" + name + (i ? " i=\"" + std::to_string(i) + "\"" : "") + " type=\"" + type + "\">" +
                       value + "</" + name + ">\n";
            };
            const std::string expected =
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + std::string(start, ' ') + "<A id=\"1\">\n" +
                line(0, "bool", "TRUE") + line(1, "int", "-7") + line(2, "real", "0.10000000000000001") +
                line(3, "string", "plain") + line(4, "string", "a&lt;b&gt;&amp;c") +
                line(5, "ptr", "\n" + in + "  <A ref=\"#1\"/>\n" + in) +
                line(6, "ptr", "\n" + in + "  <null/>\n" + in) + std::string(start, ' ') + "</A>\n";
            EXPECT_EQ(save(RefT<Object>(o), true, 2, start), expected) << start << " " << size;
        }
}

TEST_F(WriterTest, PointerBeforeOwnerSharesTheId) {
    RefT<All> root(new All);
    RefT<All> child(new All);
    RefT<All> outside(new All);
    root->p.set(PtrT<Object>(child));
    root->rs.set(std::vector<RefT<Object>>{RefT<Object>(child), RefT<Object>(), RefT<Object>(child)});
    root->ps.set(std::vector<PtrT<Object>>{PtrT<Object>(outside)});
    Xml::ObjIdMap ids;
    RefT<Kest::Exporter::Context> ctx = exporter->open(RefT<Object>(root));
    std::string text;
    static_cast<Xml::Exporter::Context&>(*ctx).save(text, "mem", errors, progress, ids, 2, 0);
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<All id=\"1\">\n"
              "  <p>\n"
              "    <All ref=\"#2\"/>\n"
              "  </p>\n"
              "  <ps>\n"
              "    <All ref=\"#3\"/>\n"
              "  </ps>\n"
              "  <rs>\n"
              "    <All id=\"2\"/>\n"
              "    <null/>\n"
              "    <All ref=\"#2\"/>\n"
              "  </rs>\n"
              "</All>\n");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[PtrT<Object>(root)], "1");
    EXPECT_EQ(ids[PtrT<Object>(child)], "2");
    EXPECT_EQ(ids[PtrT<Object>(outside)], "3");
}

TEST_F(WriterTest, ConfigurationKeys) {
    RefT<Kest::Exporter::Context> a = exporter->open(RefT<Object>(new All));
    RefT<Kest::Exporter::Context> b = exporter->open(RefT<Object>(new All));
    auto& xa = static_cast<Xml::Exporter::Context&>(*a);
    auto& xb = static_cast<Xml::Exporter::Context&>(*b);
    xa.setConfig("noDefaultFields", "maybe", errors);
    EXPECT_FALSE(xa.getConfig().noDefaultFields);
    EXPECT_TRUE(xb.getConfig().noDefaultFields);
    xa.setConfig("noDefaultFields", "Yes", errors);
    EXPECT_TRUE(xa.getConfig().noDefaultFields);
    EXPECT_EQ(counter.getNumWarns(), 0u);
    xa.setConfig("indent", "4", errors);
    EXPECT_EQ(counter.getNumWarns(), 1u);
    EXPECT_EQ(errors.getNum(), 0u);
    EXPECT_TRUE(xa.getConfig().noDefaultFields);
}

TEST_F(WriterTest, ExtensionListStopsAtEmptyEntry) {
    const char* const exts[] = {"xml", "", "tmp", nullptr};
    RefT<Xml::Exporter> e(new Xml::Exporter("x", "X", exts, classes));
    EXPECT_TRUE(e->doesMatch("a/b.XML"));
    EXPECT_FALSE(e->doesMatch("a/b.tmp"));
    EXPECT_FALSE(e->doesMatch("a/b"));
}

TEST_F(WriterTest, SaveFileReplacesAndFailedSaveKeepsTheOldFile) {
    std::string path = tempDir() + "/saved.xml";
    RefT<Kest::Exporter::Context> ctx = exporter->open(makeExample());
    ctx->save(path, errors, progress);
    EXPECT_EQ(KoTest::readFile(path), save(makeExample()));

    // A factory that raises while the graph is written fails the save; the
    // file keeps its old content and no temporary file stays behind.
    classes["B"] = [](const FilePos&) -> RefT<Object> { throw Ko::Error("factory failed"); };
    const std::string before = KoTest::readFile(path);
    try {
        ctx->save(path, errors, progress);
        FAIL() << "no error";
    } catch (const ErrorSaveFile& e) {
        EXPECT_NE(e.text.find("factory failed"), std::string::npos);
    }
    EXPECT_EQ(KoTest::readFile(path), before);
    Dir dir(tempDir());
    int files = 0;
    for (std::string name = dir.getNext(); !name.empty(); name = dir.getNext()) files += name[0] != '.';
    EXPECT_EQ(files, 1);
}

TEST_F(WriterTest, SaveOverANameThatHoldsNoFileIsRefusedAndLeavesItAsItWas) {
    KoTest::SaveTargets targets(scratch);
    const std::vector<std::string> before = KoTest::SaveTargets::namesIn(tempDir());
    RefT<Kest::Exporter::Context> ctx = exporter->open(makeExample());
    for (const auto& target : targets.kinds) {
        SCOPED_TRACE(target.what);
        std::string text;
        try {
            ctx->save(target.path, errors, progress);
        } catch (const Ko::Error& e) {
            text = e.text;
        }
        EXPECT_EQ(text, target.refusal("Cannot open file"));
        EXPECT_TRUE(target.unchanged());
        EXPECT_EQ(KoTest::SaveTargets::namesIn(tempDir()), before);
    }
}

/// Large texts saved into a string take the size that the first eighth of
/// the objects tells; the text is the file's, byte for byte, whether the
/// objects after that are as large, larger (the text outgrows the size) or
/// far smaller (no room is kept that the text does not use).
TEST_F(WriterTest, LargeTextIntoAStringIsTheFile) {
    struct Case {
        const char* what;
        std::size_t firstLabel; //!< label length of the first eighth of the parts
        std::size_t restLabel;
    };
    const Case cases[] = {{"even", 5000, 5000}, {"larger later", 4500, 9000}, {"smaller later", 40000, 10}};
    const std::size_t count = 2048;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<PartList> list(new PartList);
        std::vector<RefT<Object>> parts;
        for (std::size_t i = 0; i < count; ++i) {
            RefT<Part> p(new Part);
            p->number.set(static_cast<std::int32_t>(i));
            p->label.set(std::string(i < count / 8 ? c.firstLabel : c.restLabel, static_cast<char>('a' + i % 26)));
            parts.push_back(RefT<Object>(p));
        }
        list->parts.set(parts);
        const std::string text = save(RefT<Object>(list));
        const std::string path = tempDir() + "/large.xml";
        exporter->open(RefT<Object>(list))->save(path, errors, progress);
        EXPECT_TRUE(text == KoTest::readFile(path));
        EXPECT_GT(text.size(), std::size_t(8) << 20);
        EXPECT_LT(text.capacity(), 2 * text.size());
        unlinkFile(path.c_str());
    }
}

/// A file is written in pieces of one size, each cut wherever the text
/// reaches it (inside a number, a tag or a long text); the file is the text,
/// byte for byte, for models whose values are made in place (numbers, lists
/// of numbers) and copied (texts longer than a piece).
TEST_F(WriterTest, FileInPiecesIsTheText) {
    struct Case {
        const char* what;
        RefT<Object> root;
    };
    RefT<PartList> longLabels(new PartList);
    std::vector<RefT<Object>> parts;
    for (std::size_t i = 0; i < 12; ++i) {
        RefT<Part> p(new Part);
        p->label.set(std::string(100000 + 7 * i, static_cast<char>('a' + i)));
        p->x.set(0.1 * static_cast<double>(i));
        parts.push_back(RefT<Object>(p));
    }
    longLabels->parts.set(parts);
    const Case cases[] = {
        {"parts", makeParts(4000)}, {"scene", makeScene(1500)}, {"long texts", RefT<Object>(longLabels)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = save(c.root);
        ASSERT_GT(text.size(), std::size_t(1) << 20);
        const std::string path = tempDir() + "/pieces.xml";
        exporter->open(c.root)->save(path, errors, progress);
        EXPECT_TRUE(text == KoTest::readFile(path));
        unlinkFile(path.c_str());
    }
}

TEST_F(WriterTest, MissingDirectoryGivesOpenError) {
    RefT<Kest::Exporter::Context> ctx = exporter->open(makeExample());
    EXPECT_THROW(ctx->save(tempDir() + "/no/such/dir/x.xml", errors, progress), ErrorOpenFile);
}

TEST_F(WriterTest, TextIsUnchangedOnError) {
    classes["B"] = [](const FilePos&) -> RefT<Object> { throw Ko::Error("no"); };
    RefT<Kest::Exporter::Context> ctx = exporter->open(makeExample());
    std::string text = "old";
    EXPECT_THROW(ctx->save(text, "t", errors, progress), ErrorSaveFile);
    EXPECT_EQ(text, "old");
}

/// Deep graphs are written (and released) without recursion, and the
/// indentation stops growing 64 levels below the root, so the size stays
/// linear in the depth.
TEST_F(WriterTest, DeepChainIsWrittenWithCappedIndentation) {
    const std::size_t depth = 100000;
    RefT<Object> chain = makeChain(depth);
    const std::string text = save(chain, true, 2, 1);
    // Every object gives four lines (its tags and those of r) of at most
    // 128 + 1 blanks and a short tag.
    EXPECT_LT(text.size(), depth * 4 * (129 + 16));
    EXPECT_NE(text.find("\n" + std::string(129, ' ') + "<A id=\"100000\"/>\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(130, ' ')), std::string::npos);
    // Above the cap the levels are indented as always.
    EXPECT_EQ(text.substr(0, 120),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n <A id=\"1\">\n   <r>\n     <A id=\"2\">\n"
              "       <r>\n         <A id=\"3\">\n           <r>\n");
    EXPECT_TRUE(text.ends_with("\n     </A>\n   </r>\n </A>\n"));
}

/// Ids in the order of a depth-first walk over pointers and references, in
/// field and entry order, transient fields skipped: the test's own recursive
/// walk against the writer's, on graphs with cycles, shared and null
/// entries, long lists and objects that only pointers reach.
void numberLikeTheFormat(Object* obj, std::map<Object*, std::uint32_t>& ids) {
    if (!obj || ids.count(obj)) return;
    const auto id = static_cast<std::uint32_t>(ids.size() + 1);
    ids[obj] = id;
    for (const RefT<Field>& field : obj->getFields()) {
        if (field->isTransient()) continue;
        switch (field->getType()) {
            case Field::TypePtr: numberLikeTheFormat(static_cast<FieldPtr&>(*field).get().get(), ids); break;
            case Field::TypeRef: numberLikeTheFormat(static_cast<FieldRef&>(*field).get().get(), ids); break;
            case Field::TypePtrs:
                for (const PtrT<Object>& p : static_cast<MFieldPtrs&>(*field).get()) numberLikeTheFormat(p.get(), ids);
                break;
            case Field::TypeRefs:
                for (const RefT<Object>& r : static_cast<MFieldRefs&>(*field).get()) numberLikeTheFormat(r.get(), ids);
                break;
            default: break;
        }
    }
}

/// A class with a transient member pointer, which the numbering must pass by
/// although objects of its class share one layout.
class Hidden : public All {
public:
    static inline const ClassInfo classInfo{&All::classInfo, "Hidden"};
    const ClassInfo& getClassInfo() const override { return classInfo; }

    FieldPtr hidden{*this, "hidden", Field::FlagTransient};
};

TEST_F(WriterTest, IdsFollowTheDepthFirstWalkOverPointersAndReferences) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
        const std::size_t count = seed <= 6 ? 40 : 3000;
        std::vector<RefT<All>> objs;
        // Objects of three classes, some with dynamic fields besides their
        // member fields.
        for (std::size_t i = 0; i < count; ++i)
            objs.push_back(i % 3 == 1 ? RefT<All>(new Sub) : i % 3 == 2 ? RefT<All>(new Hidden) : RefT<All>(new All));
        auto any = [&] { return pick(8) ? PtrT<Object>(objs[pick(count)]) : PtrT<Object>(); };
        for (std::size_t i = 0; i < count; ++i) {
            All& o = *objs[i];
            if (auto* h = dynamic_cast<Hidden*>(&o)) h->hidden.set(any());
            o.p.set(any());
            if (pick(3) == 0) o.r.set(RefT<Object>(objs[pick(count)]));
            std::vector<PtrT<Object>> ps;
            for (std::size_t k = pick(4); k; --k) ps.push_back(any());
            o.ps.set(ps);
            std::vector<RefT<Object>> rs;
            for (std::size_t k = pick(3) == 0 ? pick(40) : pick(3); k; --k) rs.push_back(RefT<Object>(any()));
            o.rs.set(rs);
            // Targets behind transient fields are not numbered through them.
            if (pick(4) == 0) new FieldPtr(o, "tp", Field::FlagTransient, any());
            if (pick(4) == 0) new MFieldRefs(o, "trs", Field::FlagTransient, 2, RefT<Object>(any()));
            if (pick(4) == 0) new MFieldPtrs(o, "dps", 0, 2, any());
        }
        std::map<Object*, std::uint32_t> expected;
        numberLikeTheFormat(objs[0].get(), expected);

        Xml::ObjIdMap ids;
        RefT<Kest::Exporter::Context> ctx = exporter->open(RefT<Object>(objs[0]));
        std::string text;
        static_cast<Xml::Exporter::Context&>(*ctx).save(text, "mem", errors, progress, ids, 2, 0);
        ASSERT_EQ(ids.size(), expected.size()) << seed;
        for (const auto& [obj, id] : expected) EXPECT_EQ(ids[PtrT<Object>(obj)], std::to_string(id)) << seed;
        // Owning cycles would keep the objects alive.
        for (const RefT<All>& o : objs) {
            for (const RefT<Field>& field : o->getFields()) {
                if (field->getType() == Field::TypeRef) static_cast<FieldRef&>(*field).set(RefT<Object>());
                if (field->getType() == Field::TypeRefs) static_cast<MFieldRefs&>(*field).set({});
            }
        }
    }
}

/// The default object of a class is made once per save, at the first object
/// of that class, and a factory that raises still fails the save.
TEST_F(WriterTest, OneDefaultObjectPerClassAndSave) {
    int made = 0;
    classes["B"] = [&made](const FilePos&) -> RefT<Object> {
        ++made;
        return RefT<Object>(new B);
    };
    RefT<A> root(new A);
    RefT<B> b1(new B), b2(new B);
    root->r.set(RefT<Object>(b1));
    new FieldRef(*b1, "own", 0, RefT<Object>(b2));
    const std::string text = save(RefT<Object>(root));
    EXPECT_EQ(made, 1);
    EXPECT_NE(text.find("<B id=\"3\"/>"), std::string::npos);
    save(RefT<Object>(root));
    EXPECT_EQ(made, 2);
}

/// A real is left out only when it is the default's very value: the sign of
/// a zero is part of it, or a -0 saved over a default 0 (or the reverse)
/// would read back as the other zero.
TEST_F(WriterTest, ZerosOfOtherSignAreNoDefault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double def, value;
        bool written;
    };
    for (const Case& c : {Case{0.0, -0.0, true}, Case{-0.0, 0.0, true}, Case{0.0, 0.0, false}, Case{-0.0, -0.0, false},
                          Case{nan, nan, true}, Case{0.5, 0.5, false}}) {
        SCOPED_TRACE(testing::Message() << c.def << " " << c.value);
        classes["All"] = [&c](const FilePos&) -> RefT<Object> {
            RefT<All> made(new All);
            made->d.set(c.def);
            made->ds.set(std::vector<double>{1.5, c.def, 1.5});
            return RefT<Object>(made);
        };
        RefT<All> obj(new All);
        obj->d.set(c.value);
        obj->ds.set(std::vector<double>{1.5, c.value, 1.5});
        const std::string text = save(RefT<Object>(obj));
        EXPECT_EQ(text.find("<d>") != std::string::npos, c.written) << text;
        EXPECT_EQ(text.find("<ds ") != std::string::npos, c.written) << text;
    }
}

} // namespace
