// The constants of the inverse kinematics.
#include <koTesuSim/kinematics/IK.h>
#include <koUtil/Numeric.h>

namespace Ko::Tesu::Sim::IK {

// Constant-initialised: readers during the library's load see it set.
constexpr double maxTaskStep = 45 / Ko::RadToDeg;
const double MaxTaskStep = maxTaskStep;

} // namespace Ko::Tesu::Sim::IK
