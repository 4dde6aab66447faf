// The element names of the class ids, from the table of classes.
#include <koTesuKest/model/ClassId.h>

namespace Ko::Tesu::Kest {

namespace {

// The table numbers its lines 0, 1, 2, ...: the arrays below are indexed by
// the id.
constexpr bool idsInLineOrder() {
    std::int32_t line = 0;
    bool inOrder = true;
#define KO_TESU_CLASS(Name, Id, Kind, List) inOrder = inOrder && (Id) == line++;
#include <koTesuKest/model/ClassIds.def>
    return inOrder;
}
static_assert(idsInLineOrder(), "ClassIds.def numbers its classes in line order from 0");

constexpr std::string_view elementNames[NumClassIds] = {
#define KO_TESU_CLASS(Name, Id, Kind, List) "Tesu" #Name,
#include <koTesuKest/model/ClassIds.def>
};

} // namespace

std::string_view getElementName(ClassId id) {
    const auto i = static_cast<std::int32_t>(id);
    return i >= 0 && i < NumClassIds ? elementNames[i] : std::string_view();
}

} // namespace Ko::Tesu::Kest
