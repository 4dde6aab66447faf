// A product that rode a belt on its track joint, handed to another body
// without mount by the operations of a cell stepped by the manager: it
// stands where it stood, and a belt it is handed onto at "value0" carries it
// on from there.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/manager/Manager.h>

#include "support/FlowCell.h"
#include "support/Scalars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::DegreeT;
using Ko::Matrix4x4T;
using Ko::PtrT;
using Ko::RefT;
using Ko::Vector3T;

using Mat = Matrix4x4T<double>;
using V = Vector3T<double>;

Mat at(double x, double y, double z) { return Mat::makeTranslation(V(x, y, z)); }

/// How the product leaves belt 1 once it stands at the belt's end.
enum class Route {
    Set,             //!< a set-value operation writes "value" 0 and hands it onto belt 2
    PickPlaceSet,    //!< picked by a gripper and placed, both mounted, then set onto belt 2
    TransferToTable, //!< a transfer hands it to a buffer on a table
};

/// Belt 1 starts at the origin and runs 3 along x, its frame at its start;
/// belt 2 is as long, its frame at its start where the case puts it. The
/// product's track joint, frame at belt 1's start and "value0" 0, rides
/// belt 1 to its end (3, 0, 0), where the buffer "end" lies. A static
/// gripper's frame meets that point; the place buffer lies at (5, 1, 0) on a
/// table.
struct Line : TestSupport::FlowCell {
    void TestBody() override {}

    KoTest::Sink sink;
    RefT<Track> belt1 = belt("belt 1", Mat());
    RefT<Track> belt2;
    RefT<Body> gripper = fixed("gripper", at(3, 0, 0.5));
    RefT<Body> table = fixed("table", at(5, 1, 0));
    RefT<Body> product = body("product", RoleProduct);
    RefT<JointTrack> joint_ = joint<JointTrack>("product", belt1, product, 0.0, true);
    RefT<Buffer> end = bufferAt("end", belt1, at(3, 0, 0));
    RefT<Buffer> grip = bufferAt("grip", gripper, at(0, 0, -0.5));
    RefT<Buffer> place = bufferAt("place", table, Mat());
    RefT<Buffer> onBelt2;

    explicit Line(const Mat& belt2At) : belt2(belt("belt 2", belt2At)), onBelt2(bufferAt("belt 2", belt2, Mat())) {}

    RefT<Track> belt(const std::string& name, const Mat& mat) {
        std::vector<Track::Vtx> vtcs(2);
        vtcs[1].pos = V(3, 0, 0);
        RefT<Track> t = track(name, {Track::Line}, vtcs, {}, mat);
        t->getStateFix().set(Step(), true);
        return t;
    }
    RefT<Body> fixed(const std::string& name, const Mat& mat) {
        RefT<Body> b = body(name, RoleResource, mat);
        b->getStateFix().set(Step(), true);
        return b;
    }
    /// A set-value operation without mount that writes 0 into the
    /// product's "value" on its way from `in` to `out`.
    void setValue(const RefT<Buffer>& in, const RefT<Buffer>& out) {
        RefT<SetValue> op(new SetValue(project, SrcRef(), "set", "set", PtrT<Buffer>(in), PtrT<Buffer>(out), false,
                                       std::string(JointTrack::StateValue), TypeId(TypeIdDouble), true, false));
        newState(SrcRef(), *op, SetValue::StateValue, false, TypeIdDouble,
                 TestSupport::makeScalarLeaf(TestSupport::makeScalar(TypeIdDouble, 0)), sink.errors);
        link(*op, {in}, {out});
        ops.push_back(op);
    }
    /// The operations of `route`; returns the buffer the product ends in.
    RefT<Buffer> build(Route route) {
        switch (route) {
            case Route::Set: setValue(end, onBelt2); return onBelt2;
            case Route::PickPlaceSet: {
                RefT<Pick> pick(
                    new Pick(project, SrcRef(), "pick", "pick", {PtrT<Buffer>(end)}, PtrT<Buffer>(grip), 0.01, true));
                link(*pick, {end}, {grip});
                RefT<Place> put(new Place(project, SrcRef(), "place", "place", PtrT<Buffer>(grip),
                                          {PtrT<Buffer>(place)}, 1e9, true));
                link(*put, {grip}, {place});
                ops.insert(ops.end(), {pick, put});
                setValue(place, onBelt2);
                return onBelt2;
            }
            case Route::TransferToTable: {
                RefT<Buffer> onTable = bufferAt("table", table, Mat());
                RefT<Transfer> move(
                    new Transfer(project, SrcRef(), "move", "move", PtrT<Buffer>(end), PtrT<Buffer>(onTable), false));
                link(*move, {end}, {onTable});
                ops.push_back(move);
                return onTable;
            }
        }
        return RefT<Buffer>();
    }
    const Mat& pose() const { return product->getStateMat().getValue(); }

    std::vector<RefT<Operation>> ops;
};

void expectPose(const Mat& expected, const Mat& actual, const std::string& what) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) EXPECT_NEAR(expected(r, c), actual(r, c), 1e-9) << what << " " << r << c;
}

TEST(TrackHandOver, AProductHandedOverWithoutMountStaysAndRidesOnFromThere) {
    const Mat quarter = at(3, 0, 0) * Mat::makeRotation(V(0, 0, 1), DegreeT<double>(90));
    struct Row {
        const char* name;
        Route route;
        Mat belt2;                  // belt 2's frame
        V handed;                   // where the product stands once handed over
        std::optional<V> onePastIt; // with its "value" 1 further on belt 2
    } rows[] = {
        {"set onto the belt that goes on from belt 1's end", Route::Set, at(3, 0, 0), {3, 0, 0}, V(4, 0, 0)},
        {"set onto a belt that turns a quarter at belt 1's end", Route::Set, quarter, {3, 0, 0}, V(3, 1, 0)},
        {"picked and placed with mount, then set onto a belt at the place point",
         Route::PickPlaceSet,
         at(5, 1, 0),
         {5, 1, 0},
         V(6, 1, 0)},
        {"taken off belt 1 onto a table", Route::TransferToTable, at(3, 0, 0), {3, 0, 0}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Line c(row.belt2);
        const RefT<Buffer> last = c.build(row.route);
        c.start();
        // Belt 1 carries the product to its end, where it lies in "end".
        c.joint_->getStateValue().set(c.manager.getStep(), 3.0);
        c.manager.step();
        expectPose(at(3, 0, 0), c.pose(), "at belt 1's end");
        c.end->place(c.joint_, false);
        for (int n = 0; n < 10 && !last->isOccupied(); ++n) {
            c.manager.step();
            // Mounted, it keeps its pose relative to the gripper's frame and
            // then to the place point.
            if (c.grip->isOccupied()) expectPose(at(3, 0, 0), c.pose(), "in the gripper");
            if (c.place->isOccupied()) expectPose(at(5, 1, 0), c.pose(), "at the place point");
        }
        ASSERT_EQ(last->getStateProduct().getValue().get(), c.joint_.get());
        expectPose(Mat::makeTranslation(row.handed), c.pose(), "handed over");
        if (!row.onePastIt) continue;
        c.joint_->getStateValue().set(c.manager.getStep(), 1.0);
        c.manager.step();
        expectPose(Mat::makeTranslation(*row.onePastIt), c.pose(), "one further on belt 2");
    }
}

} // namespace
