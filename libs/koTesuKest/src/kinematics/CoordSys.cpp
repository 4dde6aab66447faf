/*
 * Implements the base of objects placed by a 4 by 4 matrix, which starts as the identity and is
 * copied with the object. Replacing its values calls the hook onMatSigReplace, which does nothing
 * here; Body and Joint use it to outdate their bounds.
 */
#include <koTesuKest/kinematics/CoordSys.h>

#include <koTesuKest/model/FieldConv.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo CoordSys::classInfo = {&Class::classInfo, "TesuCoordSys"};

const char* const CoordSys::FieldMat = "mat";

CoordSys::CoordSys() : CoordSys(0u) {}

CoordSys::CoordSys(std::uint32_t numMemberFields)
    : Class(numMemberFields), mat(*this, FieldMat, Ko::Kest::Field::FlagFix, 16, matIdentity) {}

CoordSys::CoordSys(const CoordSys& src) : Class(src), mat(*this, FieldMat, Ko::Kest::Field::FlagFix, src.mat.get()) {}

CoordSys::~CoordSys() = default;

const Ko::Kest::ClassInfo& CoordSys::getClassInfo() const { return classInfo; }

void CoordSys::onMatSigReplace() {}

void CoordSys::MatField::onReplaceSignal(const SigReplaceData& data) {
    Ko::Kest::MFieldReals::onReplaceSignal(data);
    static_cast<CoordSys&>(getObj()).onMatSigReplace();
}

} // namespace Ko::Tesu::Kest
