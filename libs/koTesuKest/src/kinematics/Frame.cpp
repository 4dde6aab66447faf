/*
 * Implements frames attached to a body and the matches attached to a frame. Both hold a local
 * matrix, and getMat multiplies it by the matrices of the owners found through refCS, up to the
 * body. getProject climbs the same links. Copying a frame copies its matches as well, while a
 * match keeps its name equal to its role and refuses other changes of the name.
 */
#include <koTesuKest/kinematics/Frame.h>

#include <koKest/CloneOf.h>

#include <koKest/Copy.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koUtil/Prop.h>

#include <vector>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

// Frame

const Ko::Kest::ClassInfo Frame::classInfo = {&Class::classInfo, "TesuFrame"};

const char* const Frame::FieldRefCS = "refCS";
const char* const Frame::FieldRefCSMode = "refCSMode";
const char* const Frame::FieldRole = "role";
const char* const Frame::FieldMatL = "matL";
const char* const Frame::FieldBuffers = "buffers";
const char* const Frame::FieldMatches = "matches";
const char* const Frame::FieldRefCSBackFields[2] = {"frames", nullptr};
const char* const Frame::FieldBuffersBackFields[2] = {"resource", nullptr};
const char* const Frame::FieldMatchesBackFields[2] = {"refCS", nullptr};

Frame::Frame()
    : refCS(*this, FieldRefCS, FieldRefCSBackFields, Field::FlagTransient),
      refCSMode(*this, FieldRefCSMode, 0, 0),
      role(*this, FieldRole, 0, std::string()),
      matL(*this, FieldMatL, Field::FlagFix, 16, matIdentity),
      buffers(*this, FieldBuffers, FieldBuffersBackFields, Field::FlagTransient),
      matches(*this, FieldMatches, FieldMatchesBackFields, 0) {}

// The copy gets neither the body nor the buffers of the source, so until it is linked to a body
// its getMat returns just matL.
Frame::Frame(const Frame& src)
    : Class(src),
      refCS(*this, FieldRefCS, FieldRefCSBackFields, Field::FlagTransient),
      refCSMode(*this, FieldRefCSMode, 0, src.refCSMode.get()),
      role(*this, FieldRole, 0, src.role.get()),
      matL(*this, FieldMatL, Field::FlagFix, src.matL.get()),
      buffers(*this, FieldBuffers, FieldBuffersBackFields, Field::FlagTransient),
      matches(*this, FieldMatches, FieldMatchesBackFields, 0) {
    const std::uint64_t n = src.matches.getNum();
    if (!n) return;
    // The references keep the source matches alive while they are being copied.
    std::vector<RefT<Ko::Kest::Object>> sources;
    sources.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) sources.emplace_back(src.matches.get(i));
    std::vector<RefT<Ko::Kest::Object>> copies;
    {
        // One context for all matches, so links among them point to the
        // copies once it ends.
        Ko::Kest::Copy::Context context;
        copies = context.copy(sources);
        context.end();
    }
    // A copied match starts without a refCS; inserting it into this double linked list is what
    // ties it to the new frame.
    matches.replace(0, 0, copies.size(), copies.data());
}

Frame::~Frame() = default;

const Ko::Kest::ClassInfo& Frame::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Frame::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Frame::getClassId() const { return ClassId::Frame; }

// The project is that of the body, so a frame without a body has none.
RefT<DataClass> Frame::getProject() const {
    const RefT<Body> body(refCS.get());
    return body ? body->getProject() : RefT<DataClass>();
}

// The local matrix applies first, then the track transform if there is one, then the body's
// matrix. With a matL that shifts by (1, 0, 0) and a body matrix that shifts by (0, 5, 0), the
// frame sits at (1, 5, 0).
Matrix4x4T<double> Frame::getMat() const {
    // Qualified because a plain getMat would find this member function instead of the conversion
    // in the namespace.
    Matrix4x4T<double> l = Kest::getMat(matL);
    const RefT<Body> body(refCS.get());
    if (!body) return l;
    if (auto* track = dynamic_cast<Track*>(body.get())) {
        const std::uint64_t n = track->segments.getNum();
        // The test of n keeps n - 1 from wrapping around on a track without segments. With three
        // segments the start is segment 0 at 0.0 and the end is segment 2 at 1.0; in other modes
        // the frame is relative to the body itself.
        if (n && refCSMode.get() == RefTrackStart)
            l = track->getTransform(std::uint64_t(0), 0.0) * l;
        else if (n && refCSMode.get() == RefTrackEnd)
            l = track->getTransform(n - 1, 1.0) * l;
    }
    return Kest::getMat(body->mat) * l;
}

// FrameMatch

const Ko::Kest::ClassInfo FrameMatch::classInfo = {&DataClass::classInfo, "TesuFrameMatch"};

const char* const FrameMatch::FieldRefCS = "refCS";
const char* const FrameMatch::FieldRole = "role";
const char* const FrameMatch::FieldMatL = "matL";
const char* const FrameMatch::FieldRefCSBackFields[2] = {"matches", nullptr};

FrameMatch::FrameMatch()
    : name(*this, FieldName, Field::FlagTransient, std::string()),
      refCS(*this, FieldRefCS, FieldRefCSBackFields, Field::FlagTransient),
      role(*this, FieldRole, 0, std::string()),
      matL(*this, FieldMatL, Field::FlagFix, 16, matIdentity) {
    init();
}

FrameMatch::FrameMatch(const FrameMatch& src)
    : DataClass(src),
      name(*this, FieldName, Field::FlagTransient, std::string()),
      refCS(*this, FieldRefCS, FieldRefCSBackFields, Field::FlagTransient),
      role(*this, FieldRole, 0, src.role.get()),
      matL(*this, FieldMatL, Field::FlagFix, src.matL.get()) {
    init();
}

FrameMatch::~FrameMatch() = default;

// Makes name a mirror of role. It is called by both constructors, since connections belong to one
// object and a copy needs its own. Setting role to "a" makes name "a" too, whereas setting name
// directly throws.
void FrameMatch::init() {
    {
        LockBool lock(nameLock_);
        name.set(role.get());
    }
    // The slots live as long as the fields, members of this object.
    name.sigCanSet.connect([this](const Ko::Kest::FieldString::SigCanSetData&) {
        // The flag reads as a permit: true means that the change comes from this class, and the
        // set goes through.
        if (!nameLock_) throw Ko::Kest::ErrorFieldLocked(name);
    });
    role.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData&) {
        LockBool lock(nameLock_);
        name.set(role.get());
    });
}

const Ko::Kest::ClassInfo& FrameMatch::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> FrameMatch::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId FrameMatch::getClassId() const { return ClassId::FrameMatch; }

RefT<DataClass> FrameMatch::getProject() const {
    const RefT<Frame> frame(refCS.get());
    return frame ? frame->getProject() : RefT<DataClass>();
}

// Without a frame the local matrix is the whole result.
Matrix4x4T<double> FrameMatch::getMat() const {
    const Matrix4x4T<double> l = Kest::getMat(matL);
    const RefT<Frame> frame(refCS.get());
    return frame ? frame->getMat() * l : l;
}

} // namespace Ko::Tesu::Kest
