/*
 * Keeps drawing states, and the primitives that refer to them, as objects with named and linked
 * fields. A GState links two materials and a texture and carries three flags and a number of its
 * own; a GPrim links one GState and stores two integers. The static tables name, for a link field,
 * the fields on the other side that it pairs with. A GState finds its project through its own
 * link, a GPrim through the BodyProto it hangs on.
 */
#include <koTesuKest/geometry/GState.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>

#include <atomic>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const char* const _GPrimPoints = "[Ko::Tesu::Kest::GPrimPoints]points";
const char* const _GPrimLines = "[Ko::Tesu::Kest::GPrimLines]lines";
const char* const _GPrimTris = "[Ko::Tesu::Kest::GPrimTris]triangles";

const Ko::Kest::ClassInfo GState::classInfo = {&Class::classInfo, "TesuGState"};
const char* const GState::FieldFrontMaterial = "frontMaterial";
const char* const GState::FieldBackMaterial = "backMaterial";
const char* const GState::FieldTexture = "texture";
const char* const GState::FieldFront = "front";
const char* const GState::FieldBack = "back";
const char* const GState::FieldLighting = "lighting";
// A null pointer ends each table of back fields, so the array is one longer than its list of
// names.
const char* const GState::FieldProjectBackFields[2] = {"gStates", nullptr};
const char* const GState::FieldFrontMaterialBackFields[2] = {"gStates", nullptr};
const char* const GState::FieldBackMaterialBackFields[2] = {"gStates", nullptr};
const char* const GState::FieldTextureBackFields[2] = {"gStates", nullptr};

namespace {
std::uint64_t nextSeq() {
    // Numbers start at 1, because the increment returns the new value; the atomic counter keeps
    // two threads from drawing the same one.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}
} // namespace

GState::GState()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      frontMaterial(*this, FieldFrontMaterial, FieldFrontMaterialBackFields, 0),
      backMaterial(*this, FieldBackMaterial, FieldBackMaterialBackFields, 0),
      texture(*this, FieldTexture, FieldTextureBackFields, 0),
      front(*this, FieldFront, 0, true),
      back(*this, FieldBack, 0, false),
      lighting(*this, FieldLighting, 0, false),
      seq_(nextSeq()) {
    init();
}

// The copy takes the three flags from src but draws a fresh seq_, so the two objects never share a
// number.
GState::GState(const GState& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      frontMaterial(*this, FieldFrontMaterial, FieldFrontMaterialBackFields, 0),
      backMaterial(*this, FieldBackMaterial, FieldBackMaterialBackFields, 0),
      texture(*this, FieldTexture, FieldTextureBackFields, 0),
      front(*this, FieldFront, 0, src.front.get()),
      back(*this, FieldBack, 0, src.back.get()),
      lighting(*this, FieldLighting, 0, src.lighting.get()),
      seq_(nextSeq()) {
    init();
}

GState::~GState() = default;

void GState::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& GState::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> GState::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId GState::getClassId() const { return ClassId::GState; }

RefT<DataClass> GState::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

const Ko::Kest::ClassInfo GPrim::classInfo = {&DataClass::classInfo, "TesuGPrim"};
const char* const GPrim::FieldBodyProto = "bodyProto";
const char* const GPrim::FieldType = "type";
const char* const GPrim::FieldGState = "gState";
const char* const GPrim::FieldData = "data";
// Three names, because a primitive can hang on its BodyProto through any one of these fields.
const char* const GPrim::FieldBodyProtoBackFields[4] = {"points", "lines", "tris", nullptr};

GPrim::GPrim(int t, const PtrT<GState>& gs, int d)
    : bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, Field::FlagTransient),
      type(*this, FieldType, 0, t),
      gState(*this, FieldGState),
      data(*this, FieldData, 0, d) {
    // A null gs leaves gState as it was constructed.
    if (gs) gState.set(PtrT<Ko::Kest::Object>(gs));
}

GPrim::GPrim(const GPrim& src)
    : DataClass(src),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, Field::FlagTransient),
      type(*this, FieldType, 0, src.type.get()),
      gState(*this, FieldGState),
      data(*this, FieldData, 0, src.data.get()) {
    // The copy refers to the same GState as src, not to a clone of it. bodyProto is not taken from
    // src.
    gState.set(src.gState.Ko::Kest::FieldT<Ko::Kest::FieldTypePtr>::get());
}

GPrim::~GPrim() = default;

const Ko::Kest::ClassInfo& GPrim::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> GPrim::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId GPrim::getClassId() const { return ClassId::GPrim; }

// Goes by way of the BodyProto, so a primitive that hangs on none gets an empty reference.
RefT<DataClass> GPrim::getProject() const {
    const PtrT<BodyProto> proto = bodyProto.get();
    return proto ? proto->getProject() : RefT<DataClass>();
}

} // namespace Ko::Tesu::Kest
