// Port drivers and the master time: the port-driver pass at the start of
// the step, the user-interface and zoom-to-fit drivers, and the readers of
// the master time port.
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/Cell.h"
#include "support/SimSink.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

/// A driver that logs its calls with the simulated time it sees, and whose
/// state "t" of type N takes the next value of `times` at each call.
template <unsigned N = TypeIdDouble>
class TimeDrv final : public PortDrv {
public:
    using Value = typename TypePrimT<N>::Value;

    // Without `times`, t keeps its initial value. A null `log` turns the logging off.
    TimeDrv(Project& project, const std::string& id, std::vector<std::string>* log, std::vector<Value> times = {})
        : PortDrv(project, SrcRef(), id, id), t(*this, "t", true, Value()), log_(log), times_(std::move(times)) {}

    // Logging comes before the write to t, so a master logs the simulated time from before its own
    // new value. The time is cut to whole milliseconds: 1.5 s appears as "@1500". Once `times` is
    // used up, t keeps its last value.
    void exec(const Step& step) override {
        if (log_)
            log_->push_back(getStateId().getValue() + "@" +
                            std::to_string(getProject().getManager().tSim.get().getTotalNS() / 1000000));
        if (next_ < times_.size()) t.set(step, times_[next_++]);
    }

    StateT<TypePrimT<N>> t;

private:
    // Not owned; the vector has to outlive the steps in which the driver runs.
    std::vector<std::string>* log_;
    std::vector<Value> times_;
    std::size_t next_ = 0;
};

struct PortDrivers : TestSupport::Cell {
    std::vector<std::string> log;

    RefT<PortDrvUI> ui(bool on, bool canAll = false, const std::vector<PtrT<Body>>& bodies = {}) {
        return RefT<PortDrvUI>(new PortDrvUI(project, SrcRef(), "ui", "ui", on, canAll, bodies));
    }
};

// The simulated time is the port's value times the scale plus the offset: 0.25 * 2 + 1 = 1.5, then
// 0.5 * 2 + 1 = 2, which gives step lengths of 1.5 and 0.5. M was created between A and B but runs
// ahead of both; it still sees the old time, they see the new one.
TEST_F(PortDrivers, MasterRunsFirstOnceAndTheOthersSeeItsTime) {
    RefT<TimeDrv<>> a(new TimeDrv<>(project, "A", &log));
    RefT<TimeDrv<>> master(new TimeDrv<>(project, "M", &log, {0.25, 0.5}));
    RefT<TimeDrv<>> b(new TimeDrv<>(project, "B", &log));
    ASSERT_TRUE(manager.setMasterPort(&master->t, 2.0, 1.0));
    EXPECT_EQ(&master->t, manager.getMasterPort());
    manager.step();
    EXPECT_EQ((std::vector<std::string>{"M@0", "A@1500", "B@1500"}), log);
    EXPECT_EQ(Time(1.5), manager.tSim.get());
    EXPECT_EQ(Time(1.5), manager.dtSimStep.get());
    log.clear();
    manager.step();
    EXPECT_EQ((std::vector<std::string>{"M@1500", "A@2000", "B@2000"}), log);
    EXPECT_EQ(Time(2.0), manager.tSim.get());
    EXPECT_EQ(Time(0.5), manager.dtSimStep.get());
}

// M has 7.0 to offer, but after the refusal below it is an ordinary driver: it runs in list order,
// behind A, and the time moves by the fixed 0.1 s.
TEST_F(PortDrivers, WithoutMasterTheTimeAdvancesByTheStepLength) {
    RefT<TimeDrv<>> a(new TimeDrv<>(project, "A", &log));
    RefT<TimeDrv<>> master(new TimeDrv<>(project, "M", &log, {7.0}));
    ASSERT_TRUE(manager.setMasterPort(&master->t, 1.0, 0.0));
    // A refused port ends the master and keeps scale and offset.
    TestSupport::SimSink sink;
    RefT<State> text = newState(SrcRef(), *master, "s", false, TypeIdString, RefT<Expr>(), sink.errors);
    EXPECT_FALSE(manager.setMasterPort(text.get(), 3.0, 4.0));
    EXPECT_EQ(nullptr, manager.getMasterPort());
    EXPECT_EQ(nullptr, manager.getReadMasterPort());
    EXPECT_EQ(3.0, manager.getExtTimeScale());
    EXPECT_EQ(4.0, manager.getExtTimeOffset());
    manager.step();
    EXPECT_EQ((std::vector<std::string>{"A@100", "M@100"}), log);
    // Scale 3 and offset 4 are stored but have no effect on the time while there is no master.
    EXPECT_EQ(Time(0, 100000000), manager.tSim.get());
    EXPECT_EQ(Time(0, 100000000), manager.dtSimStep.get());
}

TEST_F(PortDrivers, MasterPortsOfOtherTypesOrNodesAreRefused) {
    RefT<PortDrv> drv(new PortDrv(project, SrcRef(), "drv", "drv"));
    RefT<Body> body = this->body("b");
    TestSupport::SimSink sink;
    // The port has to be a single number; a truth value is refused just like a text or a matrix.
    const TypeId refused[] = {TypeIdBool, TypeIdString, TypeIdVec3, TypeIdBody, TypeIdMat4x4};
    for (TypeId id : refused) {
        const std::string name = "s" + std::to_string(id);
        RefT<State> s = newState(SrcRef(), *drv, name.c_str(), false, id, RefT<Expr>(), sink.errors);
        ASSERT_TRUE(s.get()) << id;
        EXPECT_FALSE(manager.setMasterPort(s.get(), 1.0, 0.0)) << id;
        EXPECT_EQ(nullptr, manager.getMasterPort());
    }
    // An array is refused although its elements are of an accepted type.
    RefT<State> array = newStateArray(SrcRef(), *drv, "a", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    EXPECT_FALSE(manager.setMasterPort(array.get(), 1.0, 0.0));
    // A number that no port driver owns.
    RefT<State> onBody = newState(SrcRef(), *body, "d", false, TypeIdDouble, RefT<Expr>(), sink.errors);
    EXPECT_FALSE(manager.setMasterPort(onBody.get(), 1.0, 0.0));
    // A driver of another manager's project.
    TestSupport::TestManager other(1);
    RefT<TimeDrv<>> foreign(new TimeDrv<>(other.getProject(), "f", nullptr));
    EXPECT_FALSE(manager.setMasterPort(&foreign->t, 1.0, 0.0));
    EXPECT_EQ(nullptr, manager.getMasterPort());
    // A null port is no refusal: it means running without a master, and the call reports success.
    EXPECT_TRUE(manager.setMasterPort(nullptr, 1.0, 0.0));
    // The sink collects what newState() reports. Empty, it shows that the states were built
    // properly and that the refusals came from setMasterPort() itself.
    EXPECT_TRUE(sink.texts().empty());
}

// Writes `value` to a port of type N and reads it back through the reader the manager has chosen
// for that port, with no step in between. A refused port yields -1234.5, which is none of the
// values expected below. The master is removed again before the local driver reference goes.
template <unsigned N>
double readAs(Manager& manager, typename TypePrimT<N>::Value value) {
    RefT<TimeDrv<N>> drv(new TimeDrv<N>(manager.getProject(), "p" + std::to_string(N), nullptr));
    drv->t.set(Step(), value);
    if (!manager.setMasterPort(&drv->t, 1.0, 0.0)) return -1234.5;
    const double read = manager.getReadMasterPort()(drv->t);
    manager.setMasterPort(nullptr, 1.0, 0.0);
    return read;
}

// The limits of the integer types reveal a wrong width or a lost sign: 255 read as a signed byte
// would come out as -1.
TEST_F(PortDrivers, MasterPortsAreReadByTheirNumericValue) {
    EXPECT_EQ(-128.0, readAs<TypeIdInt8>(manager, -128));
    EXPECT_EQ(255.0, readAs<TypeIdUInt8>(manager, 255));
    EXPECT_EQ(-32768.0, readAs<TypeIdInt16>(manager, -32768));
    EXPECT_EQ(65535.0, readAs<TypeIdUInt16>(manager, 65535));
    EXPECT_EQ(-2147483648.0, readAs<TypeIdInt32>(manager, std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(4294967295.0, readAs<TypeIdUInt32>(manager, 4294967295u));
    EXPECT_EQ(-9223372036854775808.0, readAs<TypeIdInt64>(manager, std::numeric_limits<std::int64_t>::min()));
    // 2^63 + 2^11 is exact in a double; through a signed type it would turn
    // negative.
    EXPECT_EQ(9223372036854777856.0, readAs<TypeIdUInt64>(manager, (std::uint64_t(1) << 63) + 2048u));
    // 2^64 - 1 needs 64 significant bits and a double has 53, so the nearest double, 2^64, is
    // expected.
    EXPECT_EQ(18446744073709551616.0, readAs<TypeIdUInt64>(manager, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(0.25, readAs<TypeIdFloat>(manager, 0.25f));
    EXPECT_EQ(-1e300, readAs<TypeIdDouble>(manager, -1e300));
}

// The step length is the new time minus the old one, without a clamp: 3 - 5 = -2, and then, with
// NaN taken as time 0, 0 - 3 = -3.
TEST_F(PortDrivers, AMasterTimeRunningBackwardsGivesANegativeStepLength) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    RefT<TimeDrv<>> master(new TimeDrv<>(project, "M", nullptr, {5.0, 3.0, nan}));
    ASSERT_TRUE(manager.setMasterPort(&master->t, 1.0, 0.0));
    manager.step();
    manager.step();
    EXPECT_EQ(Time(3.0), manager.tSim.get());
    EXPECT_EQ(Time(-2.0), manager.dtSimStep.get());
    // Not a number gives time 0; the controllers move nothing at a step
    // length below 0.
    manager.step();
    EXPECT_EQ(Time(), manager.tSim.get());
    EXPECT_EQ(Time(-3.0), manager.dtSimStep.get());
    Ctrl::Motion motion;
    EXPECT_FALSE(Ctrl::speedStep(0, 2, 10, manager.dtSimStep.get().get(), motion));
}

// A drag lasts only while the driver is on, the drag flag is set and there is a body. If one of
// the three is missing, a single step clears flag and body together. The touch point and the drag
// vector keep their values in either case.
TEST_F(PortDrivers, UIDriverResolvesStaleDragsInOneStep) {
    RefT<Body> b = body("b");
    struct Case {
        bool on, drag, body;
        bool dragAfter, bodyAfter;
    };
    const Case cases[] = {
        {true, true, true, true, true},     // dragging
        {false, true, true, false, false},  // dragging while off
        {true, true, false, false, false},  // dragging nothing
        {true, false, true, false, false},  // a body without a drag
        {false, false, false, false, false} // idle
    };
    for (const Case& c : cases) {
        RefT<PortDrvUI> drv = ui(c.on);
        drv->getStateDrag().set(manager.getStep(), c.drag);
        drv->getStateBody().set(manager.getStep(), c.body ? PtrT<Body>(b) : PtrT<Body>());
        drv->getStatePosTouch().set(manager.getStep(), Vector3T<double>(1, 2, 3));
        drv->getStateVecDrag().set(manager.getStep(), Vector3T<double>(4, 5, 6));
        // The states were written in this step, so an unchanged stamp after manager.step() proves
        // that the flag was not written again, not even with an equal value.
        const Step before = manager.getStep();
        manager.step();
        EXPECT_EQ(c.dragAfter, bool(drv->getStateDrag().getValue())) << c.on << c.drag << c.body;
        EXPECT_EQ(c.bodyAfter ? b.get() : nullptr, drv->getStateBody().getValue().get());
        EXPECT_EQ(Vector3T<double>(1, 2, 3), drv->getStatePosTouch().getValue());
        EXPECT_EQ(Vector3T<double>(4, 5, 6), drv->getStateVecDrag().getValue());
        // Nothing is written where nothing changes.
        if (c.dragAfter == c.drag && c.bodyAfter == c.body) {
            EXPECT_EQ(before.get(), drv->getStateDrag().getStep().get());
        }
        // The next case builds a driver with the same id, and this one must not take part in its
        // step.
        project.removePortDrv(drv);
    }
}

// The list {a, b, a} shrinks to two bodies, as repeats are dropped. a gets its image before the
// driver does and b gets none, so the driver's image refers to a's image alone. That image also
// starts switched off, though its source is on.
TEST_F(PortDrivers, UIDriverImageKeepsTheBodiesThatHaveImages) {
    RefT<Body> a = body("a"), b = body("b");
    RefT<PortDrvUI> drv = ui(true, true, {PtrT<Body>(a), PtrT<Body>(b), PtrT<Body>(a)});
    EXPECT_EQ(2u, drv->getBodies().size());
    ProjectImg image(manager, 1);
    RefT<Node> aImg = a->cloneImg(image, 1);
    RefT<Node> drvImg = drv->cloneImg(image, 1);
    auto& img = dynamic_cast<PortDrvUI&>(*drvImg);
    EXPECT_TRUE(img.canAll());
    ASSERT_EQ(1u, img.getBodies().size());
    EXPECT_EQ(aImg.get(), img.getBodies().begin()->get());
    EXPECT_FALSE(img.getStateOn().getValue());
    EXPECT_EQ(&img, std::as_const(image).getPortDrvs().getFirst().get());
}

// The driver's stamp is taken after construction and must be the same after three steps, so the
// pass over the port drivers writes nothing here.
TEST_F(PortDrivers, ZoomToFitIsNeverChangedByTheStep) {
    RefT<Body> a = body("a");
    RefT<PortDrvZoomToFit> drv(new PortDrvZoomToFit(project, SrcRef(), "z", "z", true, {PtrT<Body>(a)},
                                                    Vector3T<double>(0, 0, -1), Vector3T<double>(0, 1, 0)));
    EXPECT_TRUE(drv->getStatePoints().getValues().empty());
    const Step built = drv->getStep();
    for (int i = 0; i < 3; ++i) manager.step();
    EXPECT_EQ(built.get(), drv->getStep().get());
    EXPECT_TRUE(drv->getStateOn().getValue());
    ASSERT_EQ(1u, drv->getStateBodies().getValues().size());
    EXPECT_EQ(a.get(), drv->getStateBodies().getValues()[0].get());
    EXPECT_EQ(Vector3T<double>(0, 0, -1), drv->getStateLOS().getValue());
    EXPECT_EQ(Vector3T<double>(0, 1, 0), drv->getStateUp().getValue());
}

// This constructor takes no id, so the driver is in the project's list before it has one; the id
// follows as a state. The state "port" is added from outside the class, and still the image has to
// carry it with its value.
TEST_F(PortDrivers, DecodedDriverIsListedAndItsImageCopiesItsStates) {
    RefT<PortDrv> drv(new PortDrv(project, SrcRef()));
    EXPECT_EQ(drv.get(), std::as_const(project).getPortDrvs().getFirst().get());
    drv->getStateId().set(Step(), "decoded");
    TestSupport::SimSink sink;
    RefT<State> port = newState(SrcRef(), *drv, "port", false, TypeIdInt32, RefT<Expr>(), sink.errors);
    static_cast<StateT<TypePrimT<TypeIdInt32>>&>(*port).set(Step(), 42);
    ProjectImg image(manager, 0);
    RefT<Node> img = drv->cloneImg(image, 0);
    EXPECT_EQ(TypeIdPortDrv, img->getTypeId());
    const auto it = img->getStates().find("port");
    ASSERT_NE(img->getStates().end(), it);
    EXPECT_EQ(42, static_cast<const StateT<TypePrimT<TypeIdInt32>>&>(*it->second).getValue());
}

} // namespace
} // namespace Ko::Tesu::Sim
