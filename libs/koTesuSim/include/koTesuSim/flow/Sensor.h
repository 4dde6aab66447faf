// Sensors and the base of those that look at bodies in space.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/NodeList.h>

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

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Sensor(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source` in `image` at `index`, appended to the image's
    /// list of its kind.
    Sensor(const Sensor& source, ProjectImg& image, unsigned index);
    ~Sensor() override;

private:
    template <class, class>
    friend class NodeListT;

    RefT<Sensor> next_;
    PtrT<Sensor> prev_;
};

/// A sensor that looks at bodies in space.
class SensorCollision : public Sensor {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SensorCollision() override;
};

} // namespace Ko::Tesu::Sim
