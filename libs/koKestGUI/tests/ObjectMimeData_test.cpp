// Objects on MIME data and on the application clipboard: the reference
// payloads and their registry, the XML form through the real exporter and
// importer, copies, and the process-wide clipboard list.
#include <koKestGUI/Clipboard.h>
#include <koKestGUI/ClipboardObject.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koTest/KestXmlClasses.h>
#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <koKest/CloneOf.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/Process.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using namespace Ko::Kest::GUI;
using namespace KestXmlTest;
using ObjList = std::vector<RefT<Object>>;

const char* const xmlExts[] = {"xml", nullptr};

/// An exporter and importer over the test classes.
struct XmlIo {
    // Declared before the importer and the exporter because members are initialised in declaration
    // order and both constructors take this map.
    NameNewObjMap classes = makeClassMap();
    RefT<Xml::Importer> importer{new Xml::Importer("xml", "XML", xmlExts, classes)};
    RefT<Xml::Exporter> exporter{new Xml::Exporter("xml", "XML", xmlExts, classes)};

    /// The text of the objects wrapped as on the clipboard.
    std::string save(const ObjList& objs) {
        KoTest::Sink sink;
        RefT<Kest::Clipboard> wrapper(new Kest::Clipboard(objs));
        std::string text;
        exporter->open(RefT<Object>(wrapper))->save(text, "", sink.errors, sink.progress);
        // An expectation and not an assertion: a reported message fails the calling test, but the
        // text is still returned so the comparison goes on.
        EXPECT_TRUE(sink.reported.empty());
        return text;
    }
};

// Builds the 16 bytes a reference payload must have: the process id in bytes 0 to 3, zeros in 4 to
// 7 and the handle in 8 to 15, both in the machine's own byte order.
QByteArray refBytes(std::int32_t pid, std::uint64_t handle) {
    char bytes[16] = {};
    std::memcpy(bytes, &pid, 4);
    std::memcpy(bytes + 8, &handle, 8);
    // The length is given because the payload contains zero bytes; without it the array would end
    // at the first one.
    return QByteArray(bytes, 16);
}

// The handle is the address of the vector itself, not of its elements. A copy of a list therefore
// has another handle, even with equal contents, and so do two empty lists.
std::uint64_t handleOf(const ObjList& objs) { return reinterpret_cast<std::uintptr_t>(&objs); }

/// Two objects of class A, the first owning a third and pointing to the
/// second, and one object with every field type.
ObjList makeGraph() {
    RefT<A> first(new A), second(new A), owned(new A);
    first->n.set(1);
    first->s.set("first");
    second->n.set(2);
    owned->s.set("owned");
    first->r.set(RefT<Object>(owned));
    // Unlike r, p does not keep its target alive; second survives the return because it is in the
    // returned list itself.
    first->p.set(PtrT<Object>(second));
    RefT<All> all(new All);
    all->b.set(Bool(false));
    all->i.set(-3);
    all->d.set(0.1);
    all->s.set("x\xC3\xA9");
    all->p.set(PtrT<Object>(second));
    all->r.set(RefT<Object>(new B));
    all->bs.set({Bool(true), Bool(false)});
    all->is.set({1, 2, 3});
    all->ds.set({0.5, 1.5, 2.5});
    all->ss.set({"a", "", "c"});
    // The null entry after a real link checks that an empty pointer keeps its place in the list
    // when written and read.
    all->ps.set({PtrT<Object>(first), PtrT<Object>()});
    all->rs.set({RefT<Object>(new A)});
    return {RefT<Object>(first), RefT<Object>(second), RefT<Object>(all)};
}

class ObjectMimeTest : public ::testing::Test {
protected:
    // The clipboard can only be used once the Qt application object exists, so it is made before
    // each test body.
    void SetUp() override { KoTest::qtApp(); }
    XmlIo io;
};

} // namespace

TEST_F(ObjectMimeTest, FormatsInOrder) {
    const ObjList objs = makeGraph();
    const ObjList copies = makeObjCopies(objs);
    struct Case {
        bool exporter, copies;
        QStringList formats;
    };
    const Case cases[] = {
        {false, false, {TargetObjRef}},
        {false, true, {TargetObjRef, TargetObjCopyRef}},
        {true, false, {TargetObjRef, TargetObjXml}},
        {true, true, {TargetObjRef, TargetObjCopyRef, TargetObjXml}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formats.join(' ').toStdString());
        std::unique_ptr<QMimeData> data(createMimeData(c.exporter ? RefT<Exporter>(io.exporter) : RefT<Exporter>(),
                                                       &objs, c.copies ? &copies : nullptr));
        // The list comparison includes the order, and QMimeData returns formats in the order they
        // were set.
        EXPECT_EQ(data->formats(), c.formats);
        EXPECT_FALSE(data->hasText());
        EXPECT_EQ(data->data(TargetObjRef), refBytes(getProcessId(), handleOf(objs)));
        if (c.copies) {
            EXPECT_EQ(data->data(TargetObjCopyRef), refBytes(getProcessId(), handleOf(copies)));
        }
    }
    std::unique_ptr<QMimeData> data(createMimeData(RefT<Exporter>(io.exporter), &objs, nullptr));
    EXPECT_EQ(data->data(TargetObjXml).toStdString(), io.save(objs));
    // Both lists are locals known by their address, so they are withdrawn before they go out of
    // scope. One call is enough although the list was put on several MIME objects above.
    withdrawObjs(objs);
    withdrawObjs(copies);
}

TEST_F(ObjectMimeTest, ReferencesReadBackInThisProcessOnly) {
    const ObjList objs = makeGraph(), copies = makeObjCopies(objs), empty;
    QMimeData data;
    addFormats(data, RefT<Exporter>(), &objs, &copies);
    ObjList read;
    ASSERT_TRUE(getFromMimeData(data, read));
    EXPECT_EQ(read, objs);
    ASSERT_TRUE(getCopyFromMimeData(data, read));
    EXPECT_EQ(read, copies);

    // An empty list reads back empty, and replaces the out list.
    QMimeData emptyData;
    addFormats(emptyData, RefT<Exporter>(), &empty);
    // The size does not depend on the number of objects, because the payload carries the list's
    // address and not its contents.
    EXPECT_EQ(emptyData.data(TargetObjRef).size(), 16);
    EXPECT_TRUE(getFromMimeData(emptyData, read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(getCopyFromMimeData(emptyData, read));

    // Refused payloads leave the out list as it was.
    const ObjList never;
    // Stays alive through the cases below, as does the list before it, so neither address can be
    // reused by a published list and make a refused handle valid by chance.
    const ObjList withdrawn;
    {
        QMimeData scratch;
        addFormats(scratch, RefT<Exporter>(), &withdrawn);
        withdrawObjs(withdrawn);
        withdrawObjs(withdrawn); // twice: nothing
    }
    const QByteArray good = refBytes(getProcessId(), handleOf(objs));
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The first two payloads have a wrong length. The other four have the right 16 bytes but a
    // process id or a handle that must not match: one past a published address, for example, is no
    // published list.
    const Case cases[] = {
        {"15 bytes", good.left(15)},
        {"17 bytes", good + '\0'},
        {"another process", refBytes(getProcessId() + 1, handleOf(objs))},
        {"never published", refBytes(getProcessId(), handleOf(never))},
        {"withdrawn", refBytes(getProcessId(), handleOf(withdrawn))},
        {"one byte off", refBytes(getProcessId(), handleOf(objs) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData bad;
        bad.setData(TargetObjRef, c.bytes);
        bad.setData(TargetObjCopyRef, c.bytes);
        // Starts filled so that a reader which clears the list before it refuses the payload is
        // noticed.
        ObjList out = copies;
        EXPECT_FALSE(getFromMimeData(bad, out));
        EXPECT_FALSE(getCopyFromMimeData(bad, out));
        EXPECT_EQ(out, copies);
    }
    // The padding is never read.
    QByteArray padded = good;
    // Byte 5 lies in the gap between the process id, which ends at byte 3, and the handle, which
    // starts at byte 8.
    padded[5] = 'x';
    QMimeData paddedData;
    paddedData.setData(TargetObjRef, padded);
    EXPECT_TRUE(getFromMimeData(paddedData, read));
    withdrawObjs(objs);
    withdrawObjs(copies);
    withdrawObjs(empty);
    // The bytes in data have not changed since they were read successfully above; only the
    // withdrawal makes them unreadable.
    EXPECT_FALSE(getFromMimeData(data, read));
}

TEST_F(ObjectMimeTest, XmlRoundTripAndForeignData) {
    const ObjList objs = makeGraph();
    std::unique_ptr<QMimeData> mine(createMimeData(RefT<Exporter>(io.exporter), &objs, &objs));
    withdrawObjs(objs);
    // As it arrives from another process: the same payloads under another id.
    QMimeData foreign;
    // The handle is still a real address in this process, but the other process id must keep it
    // from being used.
    foreign.setData(TargetObjRef, refBytes(getProcessId() + 1, handleOf(objs)));
    foreign.setData(TargetObjCopyRef, refBytes(getProcessId() + 1, handleOf(objs)));
    foreign.setData(TargetObjXml, mine->data(TargetObjXml));
    ObjList read;
    EXPECT_FALSE(getFromMimeData(foreign, read));
    EXPECT_FALSE(getCopyFromMimeData(foreign, read));
    // With an importer at hand the XML is read once the reference is of no use, which gives new
    // objects instead of the originals.
    ASSERT_TRUE(getFromMimeData(foreign, *io.importer, read));
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(read[i], objs[i]);
    // Field by field as the exporter sees them, links included.
    EXPECT_EQ(io.save(read), io.save(objs));
    RefT<A> first(read[0]);
    ASSERT_TRUE(first);
    // The link must lead to the second object read, not back to the original one.
    EXPECT_EQ(first->p.get().get(), read[1].get());
    RefT<A> owned(first->r.get());
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->s.get(), "owned");
    EXPECT_NE(owned.get(), RefT<A>(objs[0])->r.get().get());
}

TEST_F(ObjectMimeTest, BadXmlIsRefused) {
    ObjList out = makeGraph();
    const ObjList before = out;
    QMimeData data;
    data.setData(TargetObjXml, QByteArray());
    EXPECT_FALSE(getFromMimeData(data, *io.importer, out));
    // The A element is complete but its two parents are never closed, so an object may already
    // have been read when the error appears. It must not reach the out list.
    data.setData(TargetObjXml, "<Clipboard><objects><A><n>1</n></A>");
    EXPECT_FALSE(getFromMimeData(data, *io.importer, out));
    EXPECT_EQ(out, before);
    KoTest::Sink sink;
    // This overload takes the error sink, which lets the test look at the message; the public one
    // used above returns only the result.
    EXPECT_FALSE(Ko::Kest::GUI::detail::getFromMimeData(data, *io.importer, out, sink.errors));
    ASSERT_FALSE(sink.fullTexts.empty());
    EXPECT_NE(sink.fullTexts[0].find("[Clipboard]"), std::string::npos) << sink.fullTexts[0];
    EXPECT_EQ(out, before);
}

TEST_F(ObjectMimeTest, ReferencesIntoOtherFilesAreNotFollowed) {
    ScratchDir dir;
    const std::string other = dir.path() + "/other.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(other) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<A id=\"1\"><n>9</n></A>\n";
    std::size_t made = 0;
    // Replaces the maker of A by one that counts, so the test sees even an object that is made and
    // then thrown away.
    io.importer->regNewObj("A", [&made](const FilePos&) {
        ++made;
        return RefT<Object>(new A);
    });
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Clipboard>\n<objects>\n<A ref=\"" + other +
                             "#1\"/>\n</objects>\n</Clipboard>\n";
    QMimeData data;
    data.setData(TargetObjXml, QByteArray::fromStdString(text));
    ObjList out;
    EXPECT_FALSE(getFromMimeData(data, *io.importer, out));
    EXPECT_EQ(made, 0u);
    EXPECT_TRUE(out.empty());

    // The same text with referred files switched on loads the other file.
    RefT<Kest::Clipboard> wrapper(new Kest::Clipboard);
    RefT<Kest::Importer::Context> context = io.importer->open(RefT<Object>(wrapper));
    // The switch for referred files exists on the XML context only; the cast holds because
    // io.importer is an Xml::Importer.
    auto& xmlContext = static_cast<Xml::Importer::Context&>(*context);
    xmlContext.setLoadReferredFiles(true);
    KoTest::Sink sink;
    context->read(text.data(), text.size(), "[Clipboard]", sink.errors, sink.progress);
    EXPECT_TRUE(sink.reported.empty());
    ASSERT_EQ(wrapper->objects.getNum(), 1u);
    RefT<A> loaded(wrapper->objects.get()[0]);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->n.get(), 9);
    // The reference yields the loaded object itself: one A in total, with no extra object made for
    // the referring element.
    EXPECT_EQ(made, 1u);
}

namespace {

/// A class that copies itself with its fields.
class Node : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Node"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    RefT<Object> clone() const override { return cloneOf(*this); }

    Node() = default;
    // Fields are bound to their owner, so the copy makes its own on *this and takes over only the
    // values. The copied p still points to the source's target; leading it to a copy is left to
    // makeObjCopies.
    Node(const Node& src) : Object(src), name(*this, "name", 0, src.name.get()), p(*this, "p", 0, src.p.get()) {}

    FieldString name{*this, "name"};
    FieldPtr p{*this, "p"};
};

} // namespace

TEST_F(ObjectMimeTest, CopiesFollowTheirLinks) {
    RefT<Node> first(new Node), second(new Node), outside(new Node);
    first->name.set("first");
    first->p.set(PtrT<Object>(second));
    second->p.set(PtrT<Object>(outside));
    // The list is first, second, first, so the copies must be F, S, F with the same F at both
    // ends, and F's link must lead to S.
    const ObjList objs{RefT<Object>(first), RefT<Object>(second), RefT<Object>(first)};
    const ObjList copies = makeObjCopies(objs);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0], copies[2]); // copied once
    RefT<Node> firstCopy(copies[0]), secondCopy(copies[1]);
    ASSERT_TRUE(firstCopy && secondCopy);
    EXPECT_NE(firstCopy, first);
    EXPECT_EQ(firstCopy->name.get(), "first");
    EXPECT_EQ(firstCopy->p.get().get(), secondCopy.get());
    EXPECT_EQ(secondCopy->p.get().get(), outside.get()); // not copied: kept
}

TEST_F(ObjectMimeTest, ClipboardObjects) {
    QClipboard* clipboard = QApplication::clipboard();
    ObjList objs = makeGraph();
    Ko::Kest::GUI::Clipboard::copyObjs(RefT<Exporter>(io.exporter), objs);
    ObjList pasted;
    ASSERT_TRUE(Ko::Kest::GUI::Clipboard::pasteObjs(pasted));
    EXPECT_EQ(pasted, objs);
    ObjList read;
    // Passing the importer reads the XML even though the reference is valid here, hence objects
    // other than those copied.
    ASSERT_TRUE(Ko::Kest::GUI::Clipboard::pasteObjs(read, *io.importer));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_NE(read[0], objs[0]);
    EXPECT_EQ(io.save(read), io.save(objs));

    // A second copy offers only the second list.
    ObjList second{RefT<Object>(new A)};
    Ko::Kest::GUI::Clipboard::copyObjs(RefT<Exporter>(), second);
    ASSERT_TRUE(Ko::Kest::GUI::Clipboard::pasteObjs(pasted));
    EXPECT_EQ(pasted, second);
    // Without an exporter no XML is offered, and that of the first copy must not linger.
    EXPECT_FALSE(Ko::Kest::GUI::Clipboard::pasteObjs(read, *io.importer));

    // Text from elsewhere releases the objects.
    PtrT<Object> watched(second[0]);
    // With both local lists empty, only the clipboard's own list still holds the object, which is
    // why watched stays set until the text replaces it.
    pasted.clear();
    second.clear();
    EXPECT_TRUE(watched);
    clipboard->setText("from another program");
    EXPECT_FALSE(watched);
    EXPECT_FALSE(Ko::Kest::GUI::Clipboard::pasteObjs(pasted));
}
