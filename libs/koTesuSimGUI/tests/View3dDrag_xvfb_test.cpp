// The selection dragged out of the simulation view on an X server: the
// platform's drag carries it to another program, which reads the selected
// model objects from their XML form.
#include "support/SimGUITest.h"

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTest/DragSteps.h>
#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/kinematics/Body.h>

#include <gtest/gtest.h>

#include <QtCore/QEventLoop>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace Kest = Ko::Tesu::Kest;
using Ko::RefT;
using KoSimGUITest::Engine;

const char* const Exts[] = {"tesu", nullptr};

/// The simulation view with an XML exporter, its drag the real one.
class DragView : public Sim::GUI::View3d {
public:
    DragView(const RefT<Ko::Kest::Exporter>& exporter, const RefT<Ko::Kest::Xml::Importer>& importer)
        : View3d(exporter, importer) {}
    using View3d::dragSelNodes;
};

struct PlatformDragTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", Exts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", Exts, classes)};
    RefT<Kest::Body> arm{new Kest::Body()};
    RefT<Kest::Body> base{new Kest::Body()};
    Engine engine;
    RefT<Sim::Body> armNode = engine.bodyFrom("arm", arm);
    RefT<Sim::Body> baseNode = engine.bodyFrom("base", base);
    DragView view{exporter, importer};

    PlatformDragTest() {
        Kest::init(*importer);
        arm->name.set("Arm");
        base->name.set("Base");
        engine.refresh();
        view.setGeometry(50, 50, 300, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.set(engine.viewerRef());
        view.sim.set(true);
        view.update(0, Sim::ManagerImg::Stats());
    }
};

TEST_F(PlatformDragTest, TheSelectionReachesAnotherProgramAsModelXml) {
    // The other program's window lies right of the view.
    const QPoint targetAt(500, 50);
    const int targetSize = 200;
    ScratchDir dir;
    const std::string out = dir / "drop";
    QProcess target;
    target.start(KO_BIN_DIR "/koTesuSimGUI_DropTarget",
                 {QString::fromStdString(out), Ko::Kest::GUI::TargetObjXml, QString::number(targetAt.x()),
                  QString::number(targetAt.y()), QString::number(targetSize)});
    ASSERT_TRUE(target.waitForStarted());
    std::vector<std::string> heard;
    const auto hear = [&] {
        while (target.canReadLine()) heard.push_back(target.readLine().trimmed().toStdString());
    };
    while (heard.empty() && target.waitForReadyRead(60000)) hear();
    ASSERT_EQ(heard, std::vector<std::string>{"ready"});

    QWindow* const from = view.windowHandle();
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, QPoint(150, 150));
    std::set<RefT<Sim::Node>> selection;
    for (const RefT<Sim::Node>& node :
         engine.viewer->mapKest({RefT<Kest::DataClass>(arm), RefT<Kest::DataClass>(base)}, true, true))
        selection.insert(node);
    ASSERT_EQ(selection.size(), 2u);
    view.setSimSel(selection);

    // Moves over the other program's window until it has accepted a few of
    // them, then the release there: a drop released before the program's
    // answer reached the drag would be cancelled.
    bool released = false;
    int step = 0;
    const auto moveOrDrop = [&] {
        hear();
        if (released) return;
        const QPoint over = from->mapFromGlobal(targetAt + QPoint(20 + 2 * (step % 80), 100));
        ++step;
        const auto accepted = std::count(heard.begin(), heard.end(), "move");
        if (accepted < 3 && step < 200) {
            QTest::mouseMove(from, over);
            return;
        }
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, over);
        released = true;
    };
    KoTest::DragSteps::Steps steps = {[&] { QTest::mouseMove(from, QPoint(160, 150)); }};
    steps.resize(201, moveOrDrop);
    KoTest::DragSteps driver(std::move(steps), from);
    view.dragSelNodes();
    EXPECT_TRUE(released);

    // The other program reads the data from this one after the drop: this
    // program's loop must run until it is done.
    if (target.state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(&target, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
        watchdog.start(60000);
        loop.exec();
    }
    ASSERT_EQ(target.state(), QProcess::NotRunning) << "the other program saw no drop";
    EXPECT_EQ(target.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(target.exitCode(), 0) << target.readAllStandardError().toStdString();

    QMimeData dropped;
    dropped.setData(Ko::Kest::GUI::TargetObjXml, QByteArray::fromStdString(KoTest::readFile(out)));
    std::vector<RefT<Ko::Kest::Object>> objects;
    ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(dropped, *importer, objects))
        << "formats: " << KoTest::readFile(out + ".formats");
    std::multiset<std::string> names;
    for (const RefT<Ko::Kest::Object>& object : objects) {
        const RefT<Kest::Body> body(object);
        ASSERT_TRUE(body);
        names.insert(body->name.get());
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"Arm", "Base"}));
}

} // namespace
