// The track populating tool: binding of the populate and the view, the
// frames it works in, the offsets' two forms and the model's signals.
#include <koTesuKestGUI/EditTrackPopulate.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Track.h>
#include <koTesuKestGUI/View3d.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest::GUI {

namespace {

// The first corner is repeated at the end, so that a line strip closes the square.
std::vector<Vector3T<float>> populateSquare() { return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}}; }

// 73 points of the unit circle in 5° steps, then the centre: the strip
// closes the circle and draws the radius to the 0° point.
std::vector<Vector3T<float>> populateCircle() {
    std::vector<Vector3T<float>> points;
    points.reserve(74);
    for (int i = 0; i <= 72; ++i) {
        const float a = static_cast<float>(5.0 * i * Ko::DegToRad);
        points.emplace_back(std::cos(a), std::sin(a), 0.0F);
    }
    points.emplace_back(0.0F, 0.0F, 0.0F);
    return points;
}

} // namespace

EditTrackPopulate::EditTrackPopulate()
    : place(*this, true), rotate(*this, false), alignGrid(*this, false), orient(*this, false) {
    squareLine.setVertices(populateSquare(), {});
    circleLine.setVertices(populateCircle(), {});
    // The preview lies under the pointer while a body is being placed, so it is kept from being
    // clicked.
    previewBody.clickable.set(false);
    // These belong to the tool's own switches and last as long as the tool. The model's
    // connections are kept apart because each new binding drops them.
    ownConnections.push_back(place.sigSet.connect([this](const auto&) { onPlaceSigSet(); }));
    ownConnections.push_back(rotate.sigSet.connect([this](const auto&) { onRotateSigSet(); }));
}

EditTrackPopulate::~EditTrackPopulate() {
    // The handlers hold a bare pointer to this object, so both sets are cut before it goes.
    disconnectModel();
    for (Signal::Connection& c : ownConnections) c.disconnect();
    if (bodyProtoDrawer) bodyProtoDrawer->decGLRef();
}

double EditTrackPopulate::resolveOffset(double offset, double length) {
    const double v = std::signbit(offset) ? length + offset : offset;
    // The bounds swap for a negative length, because std::clamp needs the lower one first.
    return length > 0 ? std::clamp(v, 0.0, length) : std::clamp(v, length, 0.0);
}

// The inverse of resolveOffset, keeping the form of the present value. With a length of 10, a
// current -3 and position 6 give -4. At position 10 the outer minus yields -0.0, whereas pos -
// length would give +0.0 and change the form.
double EditTrackPopulate::offsetForm(double current, double pos, double length) {
    return std::signbit(current) ? -(length - pos) : pos;
}

Kest::Track* EditTrackPopulate::getTrack() const { return trackPopulate ? trackPopulate->track.get().get() : nullptr; }

Matrix4x4T<double> EditTrackPopulate::getTrackOrig() const {
    Kest::Track* t = getTrack();
    if (!t) return {};
    const Matrix4x4T<double> m = getMat(t->mat);
    // A track with some length contributes the frame at its start; without any, its matrix alone
    // has to do.
    return t->getLength() > 0 ? m * t->getTransform(0.0) : m;
}

Matrix4x4T<double> EditTrackPopulate::getBodyProtoMat() const {
    if (!trackPopulate || !getTrack()) return {};
    // The placement is stored relative to the track's start, so the body follows when the track
    // moves.
    return getTrackOrig() * getMat(trackPopulate->mat);
}

void EditTrackPopulate::setPreviewMat(const Matrix4x4T<double>& m) {
    previewBody.mat.set(std::vector<double>(m.m, m.m + 16));
}

Matrix4x4T<double> EditTrackPopulate::getPreviewMat() const { return getMat(previewBody.mat); }

// Gives the resolved length along the track and its world point. On false both outputs are left
// untouched.
bool EditTrackPopulate::offsetPoint(double offset, double& pos, Vector3T<double>& world) const {
    Kest::Track* t = getTrack();
    // A track without segments has no point to put a handle on.
    if (!t || t->segments.getNum() == 0) return false;
    pos = resolveOffset(offset, t->getLength());
    world = getMat(t->mat).transformAffPos(t->getPos(pos));
    return true;
}

void EditTrackPopulate::writeOffset(bool end, double pos) {
    Kest::Track* t = getTrack();
    if (!t) return;
    Ko::Kest::FieldReal& field = end ? trackPopulate->offsetEnd : trackPopulate->offsetBegin;
    // The field's present sign is handed on, so an offset counted from the end is still counted
    // from there after a drag.
    field.set(offsetForm(field.get(), pos, t->getLength()));
}

void EditTrackPopulate::setTrackDrawerVisible(View3d& view3d, Kest::Track& t, bool visible) {
    RefT<GL::DataClass> drawer = getKestGLMap(view3d).get(RefT<Kest::DataClass>(&t));
    // The view may hold no drawer for this track; the cast then gives null and nothing changes.
    if (auto* glTrack = dynamic_cast<GL::Track*>(drawer.get())) glTrack->setVisible(visible);
}

void EditTrackPopulate::disconnectModel() {
    for (Signal::Connection& c : modelConnections) c.disconnect();
    modelConnections.clear();
}

// Expects a populate with a track, since both are dereferenced at once. disconnectModel must have
// run before, or each handler would be called twice.
void EditTrackPopulate::connectModel() {
    TrackPopulate& tp = *trackPopulate;
    Kest::Track& t = *getTrack();
    auto& c = modelConnections;
    c.push_back(tp.track.sigSet.connect([this](const auto& d) {
        // Setting the same track again is no reason to leave; only a real change removes the tool.
        if (d.oldValue.get() != getTrack()) removeSelf();
    }));
    c.push_back(tp.track.sigLost.connect([this](const SigVoidData&) { removeSelf(); }));
    c.push_back(t.sigGeo.connect([this](const SigVoidData&) { onRefTrackSigGeo(); }));
    c.push_back(t.mat.sigReplace.connect([this](const auto&) { onRefTrackMatSigReplace(); }));
    c.push_back(t.project.sigSet.connect([this](const auto&) { onRefTrackProjectSigSet(); }));
    c.push_back(t.project.sigLost.connect([this](const SigVoidData&) { removeSelf(); }));
    // The preview follows a placement written from elsewhere too, so that
    // it never shows a stale place.
    c.push_back(tp.mat.sigReplace.connect([this](const auto&) { onRefTrackMatSigReplace(); }));
    c.push_back(tp.bodyProto.sigSet.connect([this](const auto&) { onRefTrackPopulateBodyProtoSigSet(); }));
    c.push_back(tp.bodyProto.sigLost.connect([this](const SigVoidData&) {
        // The null proto is passed directly here, without reading the field that has just lost its
        // object.
        updateBodyProto(RefT<BodyProto>());
        sigUpdate.emit(SigVoidData());
    }));
    c.push_back(tp.offsetBegin.sigSet.connect([this](const auto&) { sigUpdate.emit(SigVoidData()); }));
    c.push_back(tp.offsetEnd.sigSet.connect([this](const auto&) { sigUpdate.emit(SigVoidData()); }));
}

// Lets go of the old track, then binds the new populate. The old connections are cut first, so
// that nothing done here to the old track comes back through them.
void EditTrackPopulate::setTrackPopulate(const RefT<TrackPopulate>& tp) {
    disconnectModel();
    // The remembered track is used and not getTrack(), because the populate may already point to
    // another one whose drawer was never hidden.
    if (Kest::Track* old = boundTrack.get()) {
        if (view) setTrackDrawerVisible(*view, *old, true);
        if (old->bodyProto.get()) {
            Log log;
            ErrorManager errors(log);
            Progress progress("");
            old->updateBodyProto(errors, progress);
        }
    }
    previewBody.bodyProto.set(PtrT<BodyProto>());
    Kest::Track* t = tp ? tp->track.get().get() : nullptr;
    // A populate whose track is missing or has no project is treated like null, so the call then
    // merely unbinds.
    trackPopulate = (t && t->project.get()) ? tp : RefT<TrackPopulate>();
    boundTrack = trackPopulate ? PtrT<Kest::Track>(t) : PtrT<Kest::Track>();
    geoDirty = true;
    if (trackPopulate) {
        if (view) setTrackDrawerVisible(*view, *getTrack(), false);
        // The preview must have its matrix before pivotMat copies it below.
        setPreviewMat(getBodyProtoMat());
        setGridOrig(getTrackOrig());
        onRefTrackPopulateBodyProtoSigSet();
        pivotMat = getPreviewMat();
        // Connected last, when the matrices and the preview are complete for the handlers to use.
        connectModel();
    }
    sigUpdate.emit(SigVoidData());
}

// Moves the tool's traces from one view to another: the hidden track drawer, the grid type and the
// preview in the auxiliary scene.
void EditTrackPopulate::setView3d(const PtrT<View3d>& v) {
    if (v.get() == view.get()) return;
    Kest::Track* t = boundTrack.get();
    if (View3d* old = view.get()) {
        old->unsetCursor();
        old->setGridType(GL::Grid::TypeNone);
        if (t) setTrackDrawerVisible(*old, *t, true);
        const auto& aux = old->auxScene.get();
        for (std::size_t i = 0; i < aux.size(); ++i)
            if (aux[i].get() == &previewBody) {
                // The loop ends right after the removal, since the list it walks has just changed.
                old->auxScene.replace(i, 1, {});
                break;
            }
        // Runs while view still names the old view; the assignment follows only afterwards.
        updateBodyProto(RefT<BodyProto>());
    }
    view = v;
    if (View3d* now = view.get()) {
        now->setGridType(GL::Grid::TypeCart);
        if (t) {
            setGridOrig(getMat(t->mat));
            setTrackDrawerVisible(*now, *t, false);
        }
        // Replacing nothing at the end of the list appends the preview and leaves the other
        // entries alone.
        now->auxScene.replace(now->auxScene.size(), 0, {PtrT<Kest::DataClass>(&previewBody)});
        if (trackPopulate) updateBodyProto(RefT<BodyProto>(trackPopulate->bodyProto.get().get()));
    }
}

void EditTrackPopulate::onFocus() {
    // Binds the same populate again, which hides the drawer and connects the signals anew. The
    // copy is distinct from the member that setTrackPopulate assigns while it runs.
    if (trackPopulate) setTrackPopulate(RefT<TrackPopulate>(trackPopulate));
}

void EditTrackPopulate::onUnfocus() {
    // The populate goes first, while the view is still there to show the track's drawer again.
    setTrackPopulate(RefT<TrackPopulate>());
    setView3d(PtrT<View3d>());
    mode = None;
}

void EditTrackPopulate::removeSelf() {
    if (InputManager* manager = getInputManager().get()) manager->remove(*this);
}

void EditTrackPopulate::onRefTrackProjectSigSet() {
    Kest::Track* t = getTrack();
    // A move to another project is fine; the tool leaves only when the track has none.
    if (!t || !t->project.get()) removeSelf();
}

// Serves both the track's matrix and the populate's own placement, since the preview is the
// product of the two.
void EditTrackPopulate::onRefTrackMatSigReplace() {
    setPreviewMat(getBodyProtoMat());
    sigUpdate.emit(SigVoidData());
}

void EditTrackPopulate::onRefTrackSigGeo() {
    geoDirty = true;
    // The origin frame follows the track's start.
    if (mode != Place && mode != Rotate) setPreviewMat(getBodyProtoMat());
    sigUpdate.emit(SigVoidData());
}

void EditTrackPopulate::onRefTrackPopulateBodyProtoSigSet() {
    updateBodyProto(trackPopulate ? RefT<BodyProto>(trackPopulate->bodyProto.get().get()) : RefT<BodyProto>());
    sigUpdate.emit(SigVoidData());
}

} // namespace Ko::Tesu::Kest::GUI
