// The object tree view: settings, top-level entries, selection by paths,
// renaming, tooltips, drags out and drops in (events sent offscreen).
#include <koKestGUI/ObjectTreeView.h>

#include "support/Annotations.h"
#include "support/TreeFixture.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/KestXmlClasses.h>
#include <koTest/QtApp.h>
#include <koUtil/Error.h>
#include <koUtil/Process.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Ko::Kest::GUI::ObjectTreeView;
using RowPtr = ObjectTreeView::RowPtr;
using Strings = std::vector<std::string>;
using ObjList = std::vector<RefT<Object>>;

struct View : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestTreeView view;
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")};

    View() {
        view.setNameField("name");
        view.resize(300, 400);
    }
    std::vector<Path> sel() {
        std::vector<Path> paths;
        view.getSel(paths);
        return paths;
    }
};

TEST_F(View, Defaults) {
    TestTreeView fresh;
    EXPECT_TRUE(fresh.root()->getChildRows().empty());
    EXPECT_TRUE(fresh.isTypeName());
    EXPECT_FALSE(fresh.isAddress());
    EXPECT_FALSE(fresh.isHideFields());
    EXPECT_EQ(fresh.getNameField(), "");
    EXPECT_EQ(fresh.getTooltipField(), "");
    EXPECT_FALSE(fresh.getObjIconDB());
    for (Field* f : std::vector<Field*>{&a->p, &a->r, &a->ps, &a->rs}) EXPECT_TRUE(fresh.isAccepted(*f));
    EXPECT_FALSE(fresh.isAccepted(a->i));
    EXPECT_FALSE(fresh.isAccepted(a->name));
    RefT<Node> n(new Node);
    fresh.addRow(n, 0);
    fresh.refresh();
    EXPECT_EQ(label(*fresh.at({0})), "Node");
    EXPECT_EQ(fresh.getDropActions(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(fresh.getDefaultDropAction(), Qt::CopyAction);
}

TEST_F(View, TopLevelEntries) {
    view.setTypeName(false);
    EXPECT_EQ(view.addRow(a, 5), 0u);
    EXPECT_EQ(view.addRow(b, 99), 1u);
    view.addRows({PtrT<Object>(c), PtrT<Object>(), PtrT<Object>(c)}, 1);
    view.refresh();
    EXPECT_EQ(texts(*view.root()), (Strings{"'a'", "'c'", "void", "'c'", "'b'"}));
    view.removeRow(5); // past the end: nothing
    view.removeRow(1);
    view.refresh();
    EXPECT_EQ(texts(*view.root()), (Strings{"'a'", "void", "'c'", "'b'"}));
    view.addRow(a->rs, 0);
    view.refresh();
    EXPECT_EQ(label(*view.at({0})), "rs");
    int cleared = 0;
    view.sigClear.connect([&](const SigVoidData&) { ++cleared; });
    view.clear();
    view.refresh();
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(view.root()->getChildRows().empty());
}

TEST_F(View, SettingsWalkTheRowsOnlyWhenTheyChange) {
    view.addRow(a, 0);
    view.refresh();
    RowPtr row = view.at({0});
    row->open(true);
    view.layout();
    ASSERT_FALSE(row->needTextLayout());
    view.setTypeName(true); // unchanged
    view.setNameField("name");
    EXPECT_FALSE(row->needTextLayout());
    view.setTypeName(false);
    EXPECT_TRUE(row->needTextLayout());
    EXPECT_EQ(label(*row), "'a'");
    view.setAddress(true);
    EXPECT_NE(label(*row).find("'a' @"), std::string::npos);

    // The same icon table refreshes every icon all the same.
    RefT<Ko::Kest::GUI::ObjectClassIconDB> icons(new Ko::Kest::GUI::ObjectClassIconDB);
    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    view.layout();
    ASSERT_FALSE(row->needIconLayout());
    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    EXPECT_TRUE(row->needIconLayout());

    // Present pairs and clearing leave the field rows.
    const std::vector<RowPtr> fields = row->getChildRows();
    ASSERT_EQ(fields.size(), 4u);
    view.addAcceptedField("Node", "p");
    updateRow(*row, true);
    EXPECT_EQ(texts(*row), (Strings{"p"}));
    const RowPtr p = row->getChildRows()[0];
    view.addAcceptedField("Node", "p");
    view.clearAcceptedFields();
    updateRow(*row, true);
    EXPECT_EQ(row->getChildRows(), std::vector<RowPtr>{p});

    view.setHideFields(true);
    EXPECT_TRUE(p->isHidden());
    view.setHideFields(false);
    EXPECT_FALSE(p->isHidden());
}

TEST_F(View, SelectionByPaths) {
    a->p.set(PtrT<Object>(b));
    view.addRow(a, 0);
    view.addRow(c, 1);
    view.refresh();
    Path toB(*a);
    toB.pushValue(a->p);
    Path foreign(*b);

    std::vector<Path> paths{Path(*c)};
    view.getSel(paths);
    EXPECT_EQ(paths.size(), 1u) << "nothing selected appends nothing";

    view.setSel({foreign, toB, Path(*c)});
    EXPECT_FALSE(view.at({0})->isOpen()) << "rows opened on the way are closed again";
    std::vector<Path> got{foreign};
    view.getSel(got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == foreign);
    EXPECT_TRUE(got[1] == toB);
    EXPECT_TRUE(got[2] == Path(*c));
}

TEST_F(View, RenamingInPlace) {
    class Vetoed : public Node {
    public:
        FieldInt number{*this, "number"};
    };
    RefT<Vetoed> v(new Vetoed);
    v->name.set("old");
    view.addRow(v, 0);
    view.refresh();
    RowPtr row = view.at({0});
    int errors = 0;
    std::string refused;
    view.sigEditRowError.connect([&](const ObjectTreeView::SigEditRowErrorData& d) {
        ++errors;
        refused = d.text;
    });
    auto veto = v->name.sigCanSet.connect([](const FieldString::SigCanSetData& d) {
        if (d.value == "bad") throw Ko::Error("no");
    });
    view.onEditRowConfirm(*row, "bad");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(refused, "bad");
    EXPECT_EQ(v->name.get(), "old");
    view.onEditRowConfirm(*row, "new");
    EXPECT_EQ(v->name.get(), "new");
    EXPECT_EQ(errors, 1);
    veto.disconnect();

    // An int name field is not editable: no editor opens.
    view.setNameField("number");
    view.onEditRow(*row);
    view.onEditRowConfirm(*row, "5");
    EXPECT_EQ(v->number.get(), 0);
}

TEST_F(View, TooltipOfTheRowUnderThePointerAfterScrolling) {
    view.setTooltipField("comment");
    std::vector<RefT<Track>> tracks;
    for (int i = 0; i < 200; ++i) {
        tracks.emplace_back(new Track("t" + std::to_string(i)));
        tracks.back()->comment.set("c" + std::to_string(i));
        view.addRow(tracks.back(), std::size_t(i));
    }
    view.show();
    view.refresh();
    const int h = view.at({0})->getRowRect().height();
    ASSERT_GT(h, 0);
    QScrollBar& bar = *view.verticalScrollBar();
    bar.setValue(bar.pageStep());
    const int first = view.findRow(QPoint(5, 1)) ? int(view.findRow(QPoint(5, 1))->getIndex()) : -1;
    ASSERT_GT(first, 0);
    QMouseEvent move(QEvent::MouseMove, QPoint(5, h / 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(view.toolTip().toStdString(), "c" + std::to_string(first));
    view.setTooltipField("");
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(view.toolTip().toStdString(), "");
}

TEST_F(View, DragStartPublishesObjectsAndCopiesUntilTheViewGoes) {
    std::unique_ptr<QMimeData> mime;
    {
        TestTreeView v;
        v.addRow(a, 0);
        v.addRow(RefT<Object>(), 1);
        v.refresh();
        mime.reset(v.makeMimeData({v.at({0}), v.at({1})}));
        ASSERT_TRUE(mime);
        ObjList objs, copies;
        ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(*mime, objs));
        ASSERT_TRUE(Ko::Kest::GUI::getCopyFromMimeData(*mime, copies));
        EXPECT_EQ(objs, ObjList{RefT<Object>(a)});
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_NE(copies[0], RefT<Object>(a));
    }
    ObjList objs;
    EXPECT_FALSE(Ko::Kest::GUI::getFromMimeData(*mime, objs));
    EXPECT_FALSE(Ko::Kest::GUI::getCopyFromMimeData(*mime, objs));
}

// Drops, judged through onCanDrop and carried out through onDrop.
struct Drops : View {
    ObjList dragged;
    std::unique_ptr<QMimeData> mime;
    struct Seen {
        Qt::DropAction action = Qt::IgnoreAction;
        ObjList objs;
        bool xml = false;
        Path path, fieldPath;
        std::size_t index = 0, fieldIndex = 0;
    };
    std::vector<Seen> drops;

    Drops() {
        view.setAcceptDrops(true);
        view.sigDrop.connect([this](const ObjectTreeView::SigDropData& d) {
            drops.push_back({d.dropAction, d.objs, d.xml, d.path, d.fieldPath, d.index, d.fieldIndex});
        });
        a->i.set(1);
        view.addRow(a, 0);
        view.addRow(b, 1);
        view.refresh();
        dragged = {RefT<Object>(c)};
        mime.reset(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dragged));
    }
    ~Drops() override { Ko::Kest::GUI::withdrawObjs(dragged); }
    QDropEvent event(Qt::DropAction action) {
        QDropEvent e(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime.get(), Qt::LeftButton,
                     Qt::NoModifier);
        e.setDropAction(action);
        return e;
    }
    bool can(const RowPtr& row, std::size_t index, Qt::DropAction action = Qt::CopyAction) {
        QDropEvent e(QPointF(1, 1), action, mime.get(), Qt::LeftButton, Qt::NoModifier);
        return view.onCanDrop(e, row, index);
    }
    /// The drop action the event is left with.
    Qt::DropAction drop(const RowPtr& row, std::size_t index, Qt::DropAction action = Qt::CopyAction) {
        QDropEvent e = event(action);
        view.onDrop(e, row, index);
        return e.dropAction();
    }
};

constexpr std::size_t On = std::size_t(-1);

TEST_F(Drops, TargetsWithFieldsShown) {
    RowPtr rowA = view.at({0});
    rowA->open(true);
    const RowPtr p = rowA->getChildRows()[0], rs = rowA->getChildRows()[3];
    Path pPath(*a), rsPath(*a);
    pPath.pushField(a->p);
    rsPath.pushField(a->rs);
    EXPECT_FALSE(can(rowA, On)) << "an object row with fields shown";
    EXPECT_TRUE(can(p, On));
    EXPECT_TRUE(can(rs, 0));
    EXPECT_FALSE(can(view.root(), 2)) << "below the last top-level row";
    EXPECT_FALSE(can(RowPtr(), 0));
    EXPECT_FALSE(can(p, On, Qt::IgnoreAction));

    EXPECT_EQ(drop(rs, 0, Qt::LinkAction), Qt::LinkAction);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].action, Qt::LinkAction);
    EXPECT_EQ(drops[0].objs, dragged);
    EXPECT_FALSE(drops[0].xml);
    EXPECT_TRUE(drops[0].path == rsPath);
    EXPECT_TRUE(drops[0].fieldPath == rsPath);
    EXPECT_EQ(drops[0].index, 0u);
    EXPECT_EQ(drops[0].fieldIndex, 0u);
    EXPECT_TRUE(a->rs.get().empty()) << "the view changes no field";

    // Refused drops are not reported as done.
    EXPECT_EQ(drop(rowA, On), Qt::IgnoreAction);
    EXPECT_EQ(drop(view.root(), 2), Qt::IgnoreAction);
    EXPECT_EQ(drops.size(), 1u);

    // A target gone before the drop: refused, read nothing of it.
    PtrT<Field> dynamic(new FieldPtr(*b, "dyn"));
    RowPtr rowB = view.at({1});
    rowB->open(true);
    const RowPtr dyn = rowB->getChildRows().back();
    ASSERT_EQ(label(*dyn), "dyn");
    b = RefT<Node>();
    EXPECT_FALSE(can(dyn, On));
    EXPECT_EQ(drop(dyn, On), Qt::IgnoreAction);
    EXPECT_EQ(drops.size(), 1u);
}

TEST_F(Drops, WithFieldsHiddenTheFirstAcceptingFieldInFieldOrder) {
    view.setHideFields(true);
    RowPtr rowA = view.at({0});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> accepted;
        const char* field; //!< expected target, null for a refusal
    };
    const Case cases[] = {
        {"every link field: p comes first", {}, "p"},
        {"only the lists", {{"Node", "ps"}, {"Node", "rs"}}, "ps"},
        {"only rs", {{"", "rs"}}, "rs"},
        {"nothing of Node", {{"Track", ""}}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        view.clearAcceptedFields();
        for (const auto& [cls, field] : k.accepted) view.addAcceptedField(cls, field);
        drops.clear();
        // Between two top-level rows: the lower one, on the row itself.
        EXPECT_EQ(can(view.root(), 0), k.field != nullptr);
        EXPECT_EQ(drop(view.root(), 0) != Qt::IgnoreAction, k.field != nullptr);
        if (!k.field) {
            EXPECT_TRUE(drops.empty());
            continue;
        }
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_TRUE(drops[0].path == Path(*a));
        EXPECT_EQ(drops[0].index, On);
        EXPECT_EQ(drops[0].fieldIndex, On);
        ASSERT_EQ(drops[0].fieldPath.getNum(), 1u);
        EXPECT_EQ(drops[0].fieldPath.getLast().field->getName(), k.field);
    }
    (void)rowA;
}

TEST_F(Drops, HandlersReplaceTheRulesAndTheirFailuresAreContained) {
    RowPtr rowA = view.at({0});
    rowA->open(true);
    const RowPtr i = rowA->getChildRows()[0];
    int asked = 0;
    bool answer = false, throwCan = false;
    auto h = view.sigCanDrop.connect([&](const ObjectTreeView::SigCanDropData& d) {
        ++asked;
        d.result = answer;
        if (throwCan) throw std::runtime_error("can");
    });
    EXPECT_FALSE(can(i, On)) << "the rules would take it";
    answer = true;
    EXPECT_TRUE(can(i, On));
    EXPECT_EQ(asked, 2);

    testing::internal::CaptureStderr();
    throwCan = true;
    EXPECT_TRUE(can(i, On)) << "what the handler wrote before it failed";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Kest::GUI::ObjectTreeView::canDrop():"), std::string::npos) << err;
    throwCan = false;

    auto d = view.sigDrop.connect([](const ObjectTreeView::SigDropData&) { throw std::runtime_error("drop"); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(drop(i, On, Qt::MoveAction), Qt::IgnoreAction) << "a failed drop does not look done";
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Kest::GUI::ObjectTreeView::onDrop():"), std::string::npos) << err;
    d.disconnect();
    h.disconnect();
}

TEST_F(Drops, XmlFromAnotherProcess) {
    using namespace KestXmlTest;
    const char* const exts[] = {"xml", nullptr};
    NameNewObjMap classes = makeClassMap();
    RefT<Xml::Importer> importer(new Xml::Importer("xml", "XML", exts, classes));
    RefT<Xml::Exporter> exporter(new Xml::Exporter("xml", "XML", exts, classes));
    ObjList objs{RefT<Object>(new KestXmlTest::A)};
    std::unique_ptr<QMimeData> full(Ko::Kest::GUI::createMimeData(RefT<Exporter>(exporter), &objs));
    Ko::Kest::GUI::withdrawObjs(objs);
    // What another process's drag looks like: its references are unusable.
    mime = std::make_unique<QMimeData>();
    QByteArray foreign = full->data(Ko::Kest::GUI::TargetObjRef);
    const std::int32_t pid = Ko::getProcessId() + 1;
    std::memcpy(foreign.data(), &pid, 4);
    mime->setData(Ko::Kest::GUI::TargetObjRef, foreign);
    mime->setData(Ko::Kest::GUI::TargetObjXml, full->data(Ko::Kest::GUI::TargetObjXml));

    RowPtr rowA = view.at({0});
    rowA->open(true);
    const RowPtr rs = rowA->getChildRows()[3];
    EXPECT_TRUE(can(rs, 0)) << "without an importer: empty lists, which a list field takes";
    drop(rs, 0);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_TRUE(drops[0].objs.empty());
    EXPECT_FALSE(drops[0].xml);

    TestTreeView withImporter(RefT<Exporter>(), importer);
    withImporter.sigDrop.connect([this](const ObjectTreeView::SigDropData& d) {
        drops.push_back({d.dropAction, d.objs, d.xml, d.path, d.fieldPath, d.index, d.fieldIndex});
    });
    withImporter.addRow(a, 0);
    withImporter.refresh();
    RowPtr top = withImporter.at({0});
    top->open(true);
    QDropEvent e = event(Qt::CopyAction);
    withImporter.onDrop(e, top->getChildRows()[3], 0);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_TRUE(drops[1].xml);
    ASSERT_EQ(drops[1].objs.size(), 1u);
    EXPECT_NE(drops[1].objs[0], objs[0]);
    EXPECT_STREQ(drops[1].objs[0]->getClassInfo().name, "A");
}

// Drop events sent to the viewport, as Qt hands them over.
TEST_F(Drops, SentEventsLeaveARefusedDropWithoutAction) {
    view.show();
    view.refresh();
    view.layout();
    RowPtr rowA = view.at({0});
    const int h = rowA->getRowRect().height();
    ASSERT_GT(h, 0);
    // On the row of a, with fields shown: refused, and the event says so.
    const QPoint onA(20, h / 2);
    QDragEnterEvent enter(onA, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent e(onA, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(view.viewport(), &e);
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(drops.empty());
}

} // namespace
