#include <koTesuKest/kinematics/CoordSys.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo CoordSys::classInfo = {&Class::classInfo, "TesuCoordSys"};

CoordSys::CoordSys() = default;

CoordSys::CoordSys(const CoordSys& src) : Class(src) {}

CoordSys::~CoordSys() = default;

const Ko::Kest::ClassInfo& CoordSys::getClassInfo() const { return classInfo; }

} // namespace Ko::Tesu::Kest
