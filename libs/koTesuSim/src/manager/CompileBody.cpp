// Bodies: their node, collision index and centre of gravity.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/edit/GeoVerify.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

namespace {

/// The tolerance below which an axis of a node matrix is rebuilt.
constexpr double OrthonormalTolerance = 1e-4;
/// How close to 0 the homogeneous coordinate of a placed point may come.
constexpr double HomogeneousTolerance = 1e-10;

} // namespace

// The scale that orthonormalize splits off goes into a local and is dropped, so the returned node
// matrix carries no separate scale. Bodies and joints both get their placement through here.
Matrix4x4T<double> Compiler::getNodeMat(const Ko::Kest::MFieldReals& field) {
    Matrix4x4T<double> mat = Ko::Tesu::Kest::getMat(field);
    Matrix4x4T<double> scale;
    mat.orthonormalize(scale, OrthonormalTolerance);
    return mat;
}

// Listed snap joints count only when snap is on and snapAll is off, the same condition under which
// linkBody reads the list. With three joints listed and snapAll set, the warning names the field
// and the number 3.
void Compiler::checkSnapJoints(const Ko::Tesu::Kest::Body& body) {
    const std::uint64_t n = body.snapJoints.getNum();
    if (n > 0 && (!body.snap.get() || body.snapAll.get()))
        reportWarning(makeSrcRef(body, Ko::Tesu::Kest::Body::FieldSnapJoints),
                      compose(getLocText(_WarnField_1_2_ExtraValues), Ko::Tesu::Kest::Body::FieldSnapJoints, n));
}

// A disabled body gives a null reference and gets no entry in the node map, so a later findNode
// for it comes back empty. The index selects the body's collision mark, while numVCD is the
// collision number it receives if it takes part.
RefT<Body> Compiler::compileBody(Ko::Tesu::Kest::Body& body, std::uint64_t index, int numVCD) {
    if (body.disable.get()) return RefT<Body>();
    checkSnapJoints(body);
    const RefT<Ko::Tesu::Kest::BodyProto> proto(body.bodyProto.get().get());
    const int vcdIndex = getCollisionIndex(proto, index, numVCD, true);
    const Vector3T<double> cog = proto ? getBodyCoG(body, *proto) : Vector3T<double>(0, 0, 0);
    const Matrix4x4T<double> mat = getNodeMat(body.mat);
    const Role role = toRole(body.role.get(), body);
    RefT<Body> node(new Body(manager.getProject(), makeSrcRef(body), body.id.get(), body.name.get(), role, mat, cog,
                             body.fix.get(), body.highlight.get(), Ko::Tesu::Kest::getVec3F(body.colorHighlight),
                             float(body.mixHighlight.get()), float(body.alpha.get()), proto, vcdIndex,
                             body.visible.get(), body.clickable.get(), body.snap.get(), body.snapAll.get()));
    // The states are compiled onto the finished node before addNode makes it known. Joints look
    // their bodies up in that map, so bodies have to be compiled before the joints that name them.
    compileStates(body.states, *node);
    addNode(body, node);
    return node;
}

// Returns numVCD itself or -1 for a body without collision. Nothing is counted up here, so the
// caller must advance the number: with numVCD 4 the body gets 4, and a second call with 4 could
// give 4 again.
int Compiler::getCollisionIndex(const RefT<Ko::Tesu::Kest::BodyProto>& proto, std::uint64_t index, int numVCD,
                                bool verify) {
    if (!proto) return -1;
    // The marks are reused only while both flags are set. This function sets just the valid flag,
    // so as long as the kept flag is off every call that gets here marks the bodies anew.
    if (!vcdMarkedKept_ || !vcdMarkedValid_) {
        markVCDBodies();
        vcdMarkedValid_ = true;
    }
    // An index past the end of the marks is treated like an unmarked body.
    if (index >= vcdMarked_.size() || !vcdMarked_[index]) return -1;
    if (verify) {
        Ko::Tesu::Kest::verifyGeo(*proto, true, errors);
        if (Ko::Tesu::Kest::isGeoEmpty(*proto)) return -1;
    }
    // A tree that exists but has no nodes does not count. Collision bodies or segments in the
    // prototype are enough on their own, even without a tree.
    const auto& tree = proto->makeAABBBuffer();
    const bool hasTree = tree && !tree.get().empty();
    return proto->vcdBodies.getNum() > 0 || hasTree || !proto->getSegments().empty() ? numVCD : -1;
}

// The centre of gravity is the middle of the bounding box, not a mass-weighted point. Widening to
// double before the sum keeps float rounding out: min.x 1 and max.x 4 give 2.5.
Vector3T<double> Compiler::getBodyCoG(const Ko::Tesu::Kest::Body& body, const Ko::Tesu::Kest::BodyProto& proto) {
    const BBoxT<float>& box = proto.getBBox();
    const Vector3T<double> centre =
        box.valid ? Vector3T<double>((double(box.min.x) + box.max.x) / 2, (double(box.min.y) + box.max.y) / 2,
                                     (double(box.min.z) + box.max.z) / 2)
                  : Vector3T<double>(0, 0, 0);
    // The matrix is used as stored, without the orthonormalizing of getNodeMat. An invalid box
    // starts from the origin, which still moves with the translation in matProto.
    return Ko::Tesu::Kest::getMat(body.matProto).transformPos(centre, HomogeneousTolerance);
}

} // namespace Ko::Tesu::Sim
