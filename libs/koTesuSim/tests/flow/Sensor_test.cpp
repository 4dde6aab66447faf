// The sensor base: the link between a sensor and its object, and the
// sensor phase of the step.
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/FlowCell.h"

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

/// A sensor that records the order of its evaluations in `log`.
class RecSensor final : public SensorCollision {
public:
    RecSensor(Project& project, const std::string& id, std::vector<std::string>* log, bool on = true)
        : SensorCollision(project, SrcRef(), id, id, on), log_(log) {}
    // Leaves log_ null, as the image constructor below does, so eval() of such a sensor records
    // nothing.
    explicit RecSensor(Project& project) : SensorCollision(project, SrcRef()) {}
    RecSensor(const RecSensor& source, ProjectImg& image, unsigned index) : SensorCollision(source, image, index) {}

    void eval() override {
        if (log_) log_->push_back(getStateId().getValue());
    }
    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override {
        RefT<RecSensor> img(new RecSensor(*this, image, index));
        img->copyStates(*this);
        return img;
    }

private:
    std::vector<std::string>* log_ = nullptr;
};

// The sensors are compared by address as const void*, which matches a RecSensor pointer as long as
// its Sensor base starts at the same address.
std::vector<const void*> sensorsOf(Object& o) {
    std::vector<const void*> out;
    for (const PtrT<Sensor>& s : o.getStateSensors().getValues()) out.push_back(s.get());
    return out;
}

struct Sensors : TestSupport::FlowCell {
    RefT<Object> object(const std::string& name) {
        return RefT<Object>(new Object(project, SrcRef(), name, name, RoleResource));
    }
};

// Writing either side updates the other. Moving s from A to B takes it out of A's list; writing
// B's list as {s, t} sets t's object; clearing the object of s leaves {t}. The counter shows that
// setting the same object again does not touch the list, and that writing the list causes one
// replacement, with no echo from the sensors it updates.
TEST_F(Sensors, ObjectAndSensorsMirrorEachOtherOnce) {
    using Nodes = std::vector<const void*>;
    RefT<Object> a = object("A"), b = object("B");
    RefT<RecSensor> s(new RecSensor(project, "s", nullptr)), t(new RecSensor(project, "t", nullptr));
    s->getStateObject().set(Step(), PtrT<Object>(a));
    EXPECT_EQ(Nodes{s.get()}, sensorsOf(*a));
    s->getStateObject().set(Step(), PtrT<Object>(b));
    EXPECT_EQ(Nodes{}, sensorsOf(*a));
    EXPECT_EQ(Nodes{s.get()}, sensorsOf(*b));
    unsigned replaces = 0;
    Ko::Signal::Connection watch = b->getStateSensors().getSigReplace().connect([&](const auto&) { ++replaces; });
    s->getStateObject().set(Step(), PtrT<Object>(b));
    EXPECT_EQ(0u, replaces);
    b->getStateSensors().set(Step(), {PtrT<Sensor>(s), PtrT<Sensor>(t)});
    // Ends the counting before the last change below, which alters the list again.
    watch.disconnect();
    EXPECT_EQ(1u, replaces);
    EXPECT_EQ((Nodes{s.get(), t.get()}), sensorsOf(*b));
    EXPECT_EQ(b.get(), t->getStateObject().getValue().get());
    s->getStateObject().set(Step(), PtrT<Object>());
    EXPECT_EQ(Nodes{t.get()}, sensorsOf(*b));
}

// For decoded sensors and for images the two sides are set independently: writing the sensor's
// object leaves that object's list empty.
TEST_F(Sensors, DecodedAndImageSensorsStartOnAndMirrorNothing) {
    RefT<Object> a = object("A");
    RefT<RecSensor> decoded(new RecSensor(project));
    EXPECT_TRUE(decoded->getStateOn().getValue());
    decoded->getStateObject().set(Step(), PtrT<Object>(a));
    EXPECT_TRUE(a->getStateSensors().getValues().empty());

    RefT<RecSensor> off(new RecSensor(project, "off", nullptr, false));
    ProjectImg image(manager, 0);
    RefT<Sensor> img(off->cloneImg(image, 0));
    RefT<Object> aImg(a->cloneImg(image, 0));
    img->getStateObject().set(Step(), PtrT<Object>(aImg));
    EXPECT_TRUE(aImg->getStateSensors().getValues().empty());
}

// The sensor that is off is created between the other two, so the log shows both that it is
// skipped and that the order of the rest holds.
TEST_F(Sensors, TheStepEvaluatesTheSensorsThatAreOnInListOrder) {
    std::vector<std::string> log;
    RefT<RecSensor> s1(new RecSensor(project, "s1", &log)), off(new RecSensor(project, "off", &log, false)),
        s2(new RecSensor(project, "s2", &log));
    manager.step();
    EXPECT_EQ((std::vector<std::string>{"s1", "s2"}), log);
}

} // namespace
} // namespace Ko::Tesu::Sim
