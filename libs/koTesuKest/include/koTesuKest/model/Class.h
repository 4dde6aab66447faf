// Class: base of the scene classes of the model (everything a user names).
#pragma once

#include <koKest/FieldT.h>
#include <koTesuKest/model/DataClass.h>

namespace Ko::Tesu::Kest {

class Class : public DataClass {
public:
    /// "TesuClass".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldId;                  //!< "id"
    static const char* const FieldStates;              //!< "states" (Body, Joint, Object)
    static const char* const FieldStatesBackFields[2]; //!< {"parent", null}
    static const char* const FieldVisible;             //!< "visible" (Body, Buffer)
    static const char* const FieldClickable;           //!< "clickable" (Body)

    Class();
    /// "name" and "comment" from the source; "id" empty, "error" false.
    Class(const Class& src);
    ~Class() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldString id;      //!< the user's identifier
    Ko::Kest::FieldString name;    //!< display name; error texts quote it
    Ko::Kest::FieldString comment; //!< free text
    Ko::Kest::FieldBool error;     //!< transient: the object's data failed to be produced

    /// The fields above.
    static constexpr std::uint32_t NumMemberFields = 4;

protected:
    /// As DataClass(numMemberFields), for a derived class that counts its
    /// fields with these.
    explicit Class(std::uint32_t numMemberFields);
};

} // namespace Ko::Tesu::Kest
