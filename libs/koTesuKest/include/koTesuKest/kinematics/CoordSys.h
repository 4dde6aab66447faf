// CoordSys: abstract base of the model classes that carry a pose in space
// (bodies and joints).
#pragma once

#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Kest {

/// Files never hold a bare coordinate system: its constructors are for the
/// derived classes only.
class CoordSys : public Class {
public:
    /// "TesuCoordSys".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldMat; //!< "mat"

    ~CoordSys() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    /// "mat": tells its owner of each change (onMatSigReplace) before the
    /// slots of its replace signal.
    class MatField : public Ko::Kest::MFieldReals {
    public:
        using Ko::Kest::MFieldReals::MFieldReals;

    protected:
        void onReplaceSignal(const SigReplaceData& data) override;
    };

    /// Pose in the world: 16 values row by row, translation in values 3, 7
    /// and 11; the number of values is fixed.
    MatField mat;

    /// The fields of Class and "mat".
    static constexpr std::uint32_t NumMemberFields = Class::NumMemberFields + 1;

protected:
    /// "mat" is the identity.
    CoordSys();
    /// As CoordSys(), for a derived class that counts its fields with these:
    /// see DataClass(numMemberFields).
    explicit CoordSys(std::uint32_t numMemberFields);
    /// The Class copy and the source's "mat".
    CoordSys(const CoordSys& src);

    /// "mat" changed; called before the slots of its replace signal, where
    /// a slot of the derived class's constructor would run first. Nothing
    /// here.
    virtual void onMatSigReplace();
};

} // namespace Ko::Tesu::Kest
