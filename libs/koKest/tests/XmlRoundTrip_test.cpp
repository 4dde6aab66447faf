// Save -> load -> save of generated graphs: the second text equals the first.
#include "support/xml/XmlTestHelpers.h"

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace KestXmlTest;

namespace {

/// A generated graph over All and Sub: every field type, dynamic fields of
/// every type, strings that need Base64, NaN and infinities, pointers that
/// come before the definitions of their targets, and shared owned objects.
RefT<Object> makeGraph(unsigned seed, std::vector<RefT<Object>>* extern_ = nullptr) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               0.1,
                               -0.0,
                               1e308,
                               5e-324,
                               2.0};
    const std::string strings[] = {"",         "plain",           "a<b>&'\"",          std::string("nul\0byte", 8),
                                   "\x01\x02", "line\nbreak\r\n", "\xc3\xa9t\xc3\xa9", "  blanks  ",
                                   "\xff\xfe"};

    std::vector<RefT<All>> objs;
    for (int i = 0; i < 12; ++i) objs.push_back(i % 3 == 2 ? RefT<All>(new Sub) : RefT<All>(new All));
    RefT<All> root = objs[0];
    // A tree of ownership through r and rs; the later objects are owned.
    for (std::size_t i = 1; i < objs.size(); ++i) {
        RefT<All> owner = objs[pick(i)];
        if (!owner->r.get() && pick(2))
            owner->r.set(RefT<Object>(objs[i]));
        else {
            std::vector<RefT<Object>> list = owner->rs.get();
            list.push_back(RefT<Object>(objs[i]));
            if (pick(3) == 0) list.push_back(RefT<Object>());
            owner->rs.set(list);
        }
    }
    for (std::size_t i = 0; i < objs.size(); ++i) {
        All& o = *objs[i];
        o.b.set(Bool(pick(2) == 0));
        o.i.set(static_cast<std::int32_t>(rng()));
        o.d.set(pick(2) ? specials[pick(8)] : std::ldexp(static_cast<double>(rng()), -static_cast<int>(pick(40))));
        o.s.set(strings[pick(9)]);
        // Pointers, also to objects written later in the file.
        o.p.set(PtrT<Object>(objs[pick(objs.size())]));
        std::vector<Bool> bs;
        for (std::size_t k = pick(5); k; --k) bs.push_back(Bool(pick(2) == 0));
        o.bs.set(bs);
        std::vector<std::int32_t> is;
        for (std::size_t k = pick(5); k; --k) is.push_back(static_cast<std::int32_t>(rng()));
        is.push_back(std::numeric_limits<std::int32_t>::min());
        o.is.set(is);
        o.ds.set(std::vector<double>{specials[pick(8)], specials[pick(8)], 1.0 / 3.0});
        std::vector<std::string> ss;
        for (std::size_t k = pick(4); k; --k) ss.push_back(strings[pick(9)]);
        o.ss.set(ss);
        std::vector<PtrT<Object>> ps;
        for (std::size_t k = pick(4); k; --k)
            ps.push_back(pick(4) ? PtrT<Object>(objs[pick(objs.size())]) : PtrT<Object>());
        o.ps.set(ps);
        if (pick(2)) {
            new FieldBool(o, "db", 0, Bool(true));
            new FieldInt(o, "di", 6, -17);
            new FieldReal(o, "dd", 0, std::numeric_limits<double>::quiet_NaN());
            new FieldString(o, "ds2", 0, strings[pick(9)]);
            new FieldPtr(o, "dp", 0, PtrT<Object>(objs[pick(objs.size())]));
            new MFieldBools(o, "dbs", 0, 2, Bool(true));
            new MFieldInts(o, "dis", Field::FlagFix, 3, -1);
            new MFieldReals(o, "dds", 0, 2, -std::numeric_limits<double>::infinity());
            new MFieldStrings(o, "dss", 0, 2, strings[pick(9)]);
            new MFieldPtrs(o, "dps", 0, 1, PtrT<Object>(objs[pick(objs.size())]));
            new FieldInt(o, "di", 0, 3); // a second field of the same name
            new FieldString(o, "not a tag", 0, std::string("x"));
        }
        if (extern_ && !extern_->empty()) {
            new FieldPtr(o, "ext", 0, PtrT<Object>((*extern_)[pick(extern_->size())]));
            new MFieldPtrs(o, "exts", 0, 1, PtrT<Object>((*extern_)[pick(extern_->size())]));
        }
    }
    // Dynamic reference fields own objects too.
    RefT<All> extra(new All);
    new FieldRef(*objs[3], "dr", 0, RefT<Object>(extra));
    new MFieldRefs(*objs[4], "drs", 0, 2, RefT<Object>());
    return RefT<Object>(root);
}

class RoundTrip : public ::testing::TestWithParam<unsigned> {};

TEST_P(RoundTrip, SecondSaveIsByteIdentical) {
    XmlIo io;
    RefT<Object> graph = makeGraph(GetParam());
    for (bool noDefaults : {true, false}) {
        const std::string first = io.save(graph, noDefaults);
        RefT<Object> back = io.read(first);
        ASSERT_TRUE(back);
        const std::string second = io.save(back, noDefaults);
        EXPECT_EQ(first, second);
    }
    EXPECT_EQ(io.errors.getNum(), 0u);
    for (const Report& r : io.reports) ADD_FAILURE() << r.text;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

TEST(RoundTripFiles, ReferencesIntoASecondFile) {
    XmlIo io;
    ScratchDir scratch;
    const std::string& dir = scratch.path();
    // The library file: four objects owned by its root.
    RefT<All> lib(new All);
    std::vector<RefT<Object>> libObjs;
    for (int i = 0; i < 4; ++i) {
        RefT<All> o(new All);
        o->i.set(100 + i);
        libObjs.push_back(RefT<Object>(o));
    }
    lib->rs.set(libObjs);
    Xml::ObjIdMap libIds;
    {
        RefT<Kest::Exporter::Context> ctx = io.exporter->open(RefT<Object>(lib));
        static_cast<Xml::Exporter::Context&>(*ctx).save(dir + "/lib.xml", io.errors, io.progress, libIds, 2, 0);
    }

    // The main graph points at library objects. Saved on its own, they get
    // ids without definitions; those references are turned into references
    // into lib.xml, and the root owns the library's root through "lib".
    RefT<Object> graph = makeGraph(11, &libObjs);
    Xml::ObjIdMap mainIds;
    std::string text;
    {
        RefT<Kest::Exporter::Context> ctx = io.exporter->open(graph);
        static_cast<Xml::Exporter::Context&>(*ctx).save(text, "main", io.errors, io.progress, mainIds, 2, 0);
    }
    for (const RefT<Object>& obj : libObjs) {
        const std::string from = "ref=\"#" + mainIds[PtrT<Object>(obj)] + "\"";
        const std::string to = "ref=\"lib.xml#" + libIds[PtrT<Object>(obj)] + "\"";
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    const std::size_t rootEnd = text.rfind("</All>");
    ASSERT_NE(rootEnd, std::string::npos);
    text.insert(rootEnd, "  <lib type=\"ref\">\n    <All ref=\"lib.xml#1\"/>\n  </lib>\n");
    ASSERT_NE(text.find("lib.xml#2"), std::string::npos);
    KoTest::writeFile(dir + "/main.xml", text);

    RefT<Object> loaded = io.load(dir + "/main.xml");
    ASSERT_TRUE(loaded);
    for (const Report& r : io.reports) ADD_FAILURE() << r.text;
    // Every pointer into the library reached the library's object.
    auto* ext = dynamic_cast<FieldPtr*>(loaded->findField("ext").get());
    ASSERT_TRUE(ext);
    ASSERT_TRUE(ext->get());
    RefT<All> target(ext->get());
    EXPECT_GE(target->i.get(), 100);

    // Saved again, the library's objects are part of the graph (owned
    // through "lib"); that text loads and saves back to the same bytes.
    const std::string second = io.save(loaded);
    RefT<Object> again = io.read(second, dir + "/second.xml");
    ASSERT_TRUE(again);
    EXPECT_EQ(io.save(again), second);
    EXPECT_EQ(io.errors.getNum(), 0u);
}

/// Whatever saves loads back: deep ownership chains, read, written and
/// released without recursion, and texts longer than the XML library's usual
/// limits.
TEST(RoundTripLimits, WhatSavesLoads) {
    XmlIo io;
    for (std::size_t depth : {129u, 100000u}) {
        RefT<Object> chain = makeChain(depth);
        const std::string text = io.save(chain);
        RefT<Object> back = io.read(text);
        EXPECT_TRUE(io.reports.empty()) << depth << ": " << (io.reports.empty() ? "" : io.reports[0].text);
        EXPECT_EQ(chainLength(back), depth);
        EXPECT_EQ(io.save(back), text);
    }
    RefT<All> big(new All);
    big->s.set(std::string(11 << 20, 's'));
    big->ds.set(std::vector<double>(3, 0.1));
    big->is.set(std::vector<std::int32_t>(1 << 20, -1234567890));
    const std::string text = io.save(RefT<Object>(big));
    ASSERT_GT(text.size(), 21u << 20);
    RefT<All> back(io.read(text));
    ASSERT_TRUE(back);
    EXPECT_TRUE(io.reports.empty()) << (io.reports.empty() ? "" : io.reports[0].text);
    EXPECT_EQ(back->s.get().size(), 11u << 20);
    EXPECT_EQ(back->is.get().size(), 1u << 20);
}

} // namespace
