// Sensors and the base of those that look at bodies in space.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/project/NodeList.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

/// A sensor node; values of type "sensor" (29) point to it.
class Sensor : public Node {
public:
    /// The next node of the project's list of its kind.
    const RefT<Sensor>& getNext() const noexcept { return next_; }

    static const char* const StateObject; //!< "object"
    static const char* const StateOn;     //!< "on"
    static const char* const StateOutput; //!< "output"

    /// Handler-guard bit of the flags word: set while onObjectSigSet runs.
    static constexpr std::uint32_t GuardObject = 1u << 0;

    /// The step evaluates the sensor only while this is true.
    StateT<TypePrimT<TypeIdBool>>& getStateOn() noexcept { return stateOn_; }
    /// The object the sensor belongs to; kept in step with the object's
    /// "sensors".
    StateT<TypePrimT<TypeIdObject>>& getStateObject() noexcept { return stateObject_; }

    TypeId getTypeId() const override;
    /// Takes over the step of `source`.
    void updateImg(const Node& source) override;
    /// Observes the world of the current step and writes the outputs.
    virtual void eval() = 0;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The compiler's sensor, appended to the sensors of `project`.
    Sensor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool on = true);
    /// The trace decoder's sensor: on, no handlers.
    Sensor(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Sensor(const Sensor& source, ProjectImg& image, unsigned index);
    ~Sensor() override;

    const Step& currentStep() const noexcept;

private:
    template <class, class>
    friend class NodeListT;

    StateT<TypePrimT<TypeIdBool>> stateOn_;
    StateT<TypePrimT<TypeIdObject>> stateObject_;

    void init();
    void onObjectSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data);

    RefT<Sensor> next_;
    PtrT<Sensor> prev_;
};

/// A sensor that looks at bodies in space.
class SensorCollision : public Sensor {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                    bool on = true);
    SensorCollision(Project& project, const SrcRef& srcRef);
    SensorCollision(const SensorCollision& source, ProjectImg& image, unsigned index);
    ~SensorCollision() override;
};

} // namespace Ko::Tesu::Sim
