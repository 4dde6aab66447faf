// The kinds of joints: fixed, attached, axis (prismatic and revolute) and
// track joints.
#pragma once

#include <koTesuSim/kinematics/Joint.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A joint that holds its two bodies fixed to each other.
class JointFix : public Joint {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointFix(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointFix() override;
};

/// The joint with which a product is attached.
class JointAttach : public Joint {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointAttach() override;
};

/// A joint that moves along or about one axis.
class JointAxis : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateAxis;   //!< "axis"
    static const char* const StateMax;    //!< "max"
    static const char* const StateMin;    //!< "min"
    static const char* const StateSplit;  //!< "split"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

protected:
    JointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointAxis() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();
};

/// A joint that slides along its axis.
class JointPrismatic : public JointAxis {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointPrismatic(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointPrismatic() override;
};

/// A joint that turns about its axis.
class JointRevolute : public JointAxis {
public:
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointRevolute(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointRevolute() override;
};

/// The joint that runs a body along a track.
class JointTrack : public Joint {
public:
    static const char* const StateActive; //!< "active"
    static const char* const StateValue;  //!< "value"
    static const char* const StateValue0; //!< "value0"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    JointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~JointTrack() override;
};

} // namespace Ko::Tesu::Sim
