// The remembered casts of fields agree with dynamic_cast whatever the order
// in which field classes come, for classes met again, classes sharing a
// slot of the table, failed casts, and casts that move the address.
#include "model/FieldCast.h"

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/kinematics/Body.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::Kest::Field;

// A second base behind the field, so that a cast to it moves the address.
struct FieldCastTag {
    virtual ~FieldCastTag() = default;
    int tag = 7;
};

class TaggedBoolField : public Ko::Kest::FieldBool, public FieldCastTag {
public:
    using Ko::Kest::FieldBool::FieldBool;
};

struct FieldCastCase {
    const char* target;
    bool (*agrees)(Field*);
};

template <class F>
bool castsAlike(Field* field) {
    return detail::castField<F>(field) == dynamic_cast<F*>(field);
}

const FieldCastCase fieldCastCases[] = {
    {"MField", &castsAlike<Ko::Kest::MField>},
    {"pointer field", &castsAlike<Ko::Kest::FieldBaseT<Ko::Kest::FieldTypePtr>>},
    {"owning list", &castsAlike<Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypeRefs>>},
    {"weak list", &castsAlike<Ko::Kest::MFieldT<Ko::Kest::FieldTypePtrs>>},
    {"relation pointer", &castsAlike<FieldPtrDblLink>},
    {"second base", &castsAlike<FieldCastTag>},
};

TEST(FieldCast, AgreesWithDynamicCastForEveryFieldInAnyOrder) {
    Body body;
    TaggedBoolField tagged(body, "tagged");
    std::vector<Field*> fields;
    for (const auto& ref : body.getFields()) fields.push_back(ref.get());
    ASSERT_GT(fields.size(), std::size_t(16)); // more classes than the table has slots, as a rule
    ASSERT_EQ(fields.back(), &tagged);
    ASSERT_NE(static_cast<void*>(detail::castField<FieldCastTag>(&tagged)), static_cast<void*>(&tagged));
    EXPECT_EQ(detail::castField<FieldCastTag>(&tagged)->tag, 7);
    EXPECT_EQ(detail::castField<FieldCastTag>(static_cast<Field*>(nullptr)), nullptr);
    // Forwards, backwards and by a stride, twice each: every class is met
    // first and again, after others that may have taken its slot.
    for (const FieldCastCase& c : fieldCastCases) {
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_TRUE(c.agrees(fields[i])) << c.target << " " << i;
            for (std::size_t i = fields.size(); i-- > 0;) EXPECT_TRUE(c.agrees(fields[i])) << c.target << " " << i;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const std::size_t at = (i * 7) % fields.size();
                EXPECT_TRUE(c.agrees(fields[at])) << c.target << " " << at;
            }
        }
    }
}

} // namespace
