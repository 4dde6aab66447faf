// The select-and-place tool's grab frames, their labels, and frame matching.
#include "SelectAndPlaceMat.h"

#include <koTesuKestGUI/SelectAndPlace.h>

#include <koMath3d/Error.h>
#include <koMath3d/Frustum.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

namespace {

// One number in [-1, 1) from exactly one 32-bit draw.
float drawUnit(std::mt19937& random) {
    // A draw of 0 gives -1, 2^31 gives 0 and 3 * 2^30 gives 0.5.
    return static_cast<float>(-1.0 + 2.0 * static_cast<double>(random()) * 0x1p-32);
}

// Brings the fields' counts to one unsigned 64-bit type, matching the loop indices.
template <class Field>
std::uint64_t count(const Field& field) {
    return field.getNum();
}

} // namespace

// During a drag preview the candidates come from the previewed systems, otherwise from the
// selection. The preview's matrices are restored first, since the candidates are read from those
// objects.
void SelectAndPlace::makeRefCSes() {
    if (!dragPreview.isEmpty()) {
        dragPreview.restoreMats();
        makeRefCSes(dragPreview.coordSystems);
        return;
    }
    CSSet set;
    if (const RefT<View3d> v(view); v) {
        for (const auto& entry : v->getSelection()) {
            const RefT<Kest::DataClass> object(entry.first);
            if (auto* cs = dynamic_cast<CoordSys*>(object.get())) set.insert(RefT<CoordSys>(cs));
        }
    }
    makeRefCSes(set);
}

// Rebuilds the grab frames from scratch. While matching they are the frames of bodies that can
// take part in a match; otherwise the touch point, followed by what frameMode lets in. The order
// of adding fixes the index and the label of each.
void SelectAndPlace::makeRefCSes(const CSSet& set) {
    refCSes.clear();
    matchFrames.clear();
    if (view) {
        // With a fixed seed each rebuild repeats the same sequence of label directions.
        if (randomSeed) {
            labelRandom.seed(*randomSeed);
        } else {
            std::random_device device;
            labelRandom.seed(device());
        }
        if (match.get()) {
            for (const RefT<CoordSys>& cs : set) {
                auto* body = dynamic_cast<Kest::Body*>(cs.get());
                if (!body) continue;
                for (std::uint64_t i = 0; i < count(body->frames); ++i) {
                    const RefT<Kest::Frame> frame = body->frames.get(i);
                    // A frame with neither a role nor matches has nothing to be matched by.
                    // Positions are not compared here, as two frames in one place may carry
                    // different roles.
                    if (frame && (!frame->role.get().empty() || count(frame->matches) > 0))
                        addRefCS(frame->getMat(), RefT<Kest::Class>(frame));
                }
            }
        } else {
            // Has to be added first: initPlace overwrites the front entry, and isDuplicateRefCS
            // leaves it out of its comparison.
            if (box.valid) addRefCS(touchPoint.getMat(), RefT<Kest::Class>(&touchPoint));
            const int mode = frameMode.get();
            for (const RefT<CoordSys>& cs : set) {
                if (auto* body = dynamic_cast<Kest::Body*>(cs.get())) {
                    // EmptyBodies lets in only bodies without a bodyProto, while Bodies lets in
                    // all of them. A body at the place of an earlier candidate is dropped.
                    if (((mode & Bodies) || ((mode & EmptyBodies) && !body->bodyProto.get())) &&
                        !isDuplicateRefCS(getCSMat(*body)))
                        addRefCS(getCSMat(*body), RefT<Kest::Class>(body));
                    if (!(mode & Frames)) continue;
                    for (std::uint64_t i = 0; i < count(body->frames); ++i) {
                        const RefT<Kest::Frame> frame = body->frames.get(i);
                        if (frame && !isDuplicateRefCS(frame->getMat()))
                            addRefCS(frame->getMat(), RefT<Kest::Class>(frame));
                    }
                } else if ((mode & Joints) && dynamic_cast<Kest::Joint*>(cs.get()) &&
                           !isDuplicateRefCS(getCSMat(*cs))) {
                    addRefCS(getCSMat(*cs), RefT<Kest::Class>(cs));
                }
            }
        }
    }
    LockBool lock(refCSLock);
    // The count goes before the index, because onIRefCSDragSigSet rejects an index that is not
    // below the count.
    nRefCSDrag.set(static_cast<int>(refCSes.size()));
    iRefCSDrag.set(0);
    // Comes after the index is set, since makeMatches looks up the grab frame through iRefCSDrag.
    if (match.get()) makeMatches();
}

// The index equals the position in refCSes and is also the text shown. Each label uses exactly two
// random draws.
void SelectAndPlace::addRefCS(const Matrix4x4T<double>& mat, const RefT<Kest::Class>& obj) {
    RefCS r;
    r.mat = mat;
    r.obj = obj;
    r.index = static_cast<unsigned>(refCSes.size());
    r.text = QString("%1").arg(r.index);
    if (const RefT<View3d> v(view); v) r.rect = QFontMetricsF(v->font()).boundingRect(r.text);
    const float u = drawUnit(labelRandom);
    // The second draw supplies only the sign, so that directions in both half planes occur.
    const float s = drawUnit(labelRandom) < 0 ? -1.0F : 1.0F;
    // This has length 1 by construction: u = 0.6 gives (0.6, 0.8) or (0.6, -0.8).
    r.dir = Vector2T<float>(u, s * std::sqrt(1.0F - u * u));
    refCSes.push_back(std::move(r));
}

bool SelectAndPlace::isDuplicateRefCS(const Matrix4x4T<double>& mat) const {
    // The touch point comes first and is never compared: a frame at the
    // grabbed point stays a choice of its own.
    if (refCSes.size() < 2) return false;
    return std::any_of(refCSes.begin() + 1, refCSes.end(), [&](const RefCS& r) { return r.mat.isEqual(mat, 1e-10); });
}

// Collects the frames that the current grab frame may snap to. A grab frame whose object is not a
// Frame, such as a body or the touch point, leaves the list empty.
void SelectAndPlace::makeMatches() {
    matchFrames.clear();
    if (!view || refCSes.empty()) return;
    const int index = iRefCSDrag.get();
    if (index < 0 || static_cast<std::size_t>(index) >= refCSes.size()) return;
    const RefT<Kest::Frame> ref(dynamic_cast<Kest::Frame*>(refCSes[static_cast<std::size_t>(index)].obj.get()));
    if (!ref) return;
    std::vector<std::string> roles;
    for (std::uint64_t i = 0; i < count(ref->matches); ++i) {
        const RefT<Kest::FrameMatch> m = ref->matches.get(i);
        // Empty roles are left out, so a target frame without a role cannot pass the search below.
        if (m && !m->role.get().empty()) roles.push_back(m->role.get());
    }
    // The binary search in the callback relies on this order.
    std::sort(roles.begin(), roles.end());
    std::set<const Kest::Class*> excluded;
    // Frames among the grab candidates are no targets, or the dragged objects could snap to
    // themselves.
    for (const RefCS& r : refCSes)
        if (dynamic_cast<Kest::Frame*>(r.obj.get())) excluded.insert(r.obj.get());
    const std::string& refRole = ref->role.get();
    std::set<RefT<Kest::Frame>> accepted;
    frameMatchManager.findMatches([&](Kest::FrameMatch& m) {
        const RefT<Kest::Frame> f(m.refCS.get());
        if (!f || excluded.count(f.get())) return;
        // a means that the other frame's match asks for our role, b that one of our matches asks
        // for its role. Mutual matching needs both, otherwise one is enough.
        const bool a = !refRole.empty() && refRole == m.role.get();
        const bool b = std::binary_search(roles.begin(), roles.end(), f->role.get());
        // The set takes a frame once, even if several of its matches fit.
        if (matchMutual.get() ? (a && b) : (a || b)) accepted.insert(f);
    });
    matchFrames.assign(accepted.begin(), accepted.end());
    sigUpdate.emit(SigVoidData());
}

// Finds the match that links the grab frame with target. If both sides have one, the target's own
// is returned, and isectMatchFrames tells the two cases apart by the match's refCS.
RefT<Kest::FrameMatch> SelectAndPlace::checkFrameMatch(const Kest::Frame& target) const {
    const int index = iRefCSDrag.get();
    if (index < 0 || static_cast<std::size_t>(index) >= refCSes.size()) return {};
    const auto* ref = dynamic_cast<const Kest::Frame*>(refCSes[static_cast<std::size_t>(index)].obj.get());
    if (!ref) return {};
    const auto firstWithRole = [](const Kest::Frame& owner, const std::string& role) {
        // An empty role fits nothing; without this test it would pair with matches that have no
        // role.
        if (role.empty()) return RefT<Kest::FrameMatch>();
        for (std::uint64_t i = 0; i < count(owner.matches); ++i) {
            RefT<Kest::FrameMatch> m = owner.matches.get(i);
            if (m && m->role.get() == role) return m;
        }
        return RefT<Kest::FrameMatch>();
    };
    const RefT<Kest::FrameMatch> m1 = firstWithRole(*ref, target.role.get());
    const RefT<Kest::FrameMatch> m2 = firstWithRole(target, ref->role.get());
    if (matchMutual.get() && (!m1 || !m2)) return {};
    return m2 ? m2 : m1;
}

// Looks for the match frame whose origin lies in the pick window and nearest along the ray, then
// works out where the grab frame must go. Without a hit or a link it returns null and writes
// neither matrix.
RefT<Kest::Class> SelectAndPlace::isectMatchFrames(MouseContext& ctx, Matrix4x4T<double>& placed,
                                                   Matrix4x4T<double>& local) {
    const RefT<View3d> v(view);
    if (!v) return {};
    RefT<Kest::Frame> best;
    for (const RefT<Kest::Frame>& frame : matchFrames) {
        const RefT<Kest::Body> body(frame->refCS.get());
        // Frames of hidden bodies, or without a body, cannot be picked.
        if (!body || !body->visible.get()) continue;
        // The context is narrowed to the hit, so a later frame wins only when
        // it lies nearer along the ray.
        const Vector3T<double> origin = frame->getMat().getTranslation();
        bool inside = false;
        try {
            inside = ctx.frust.isInside(origin);
        } catch (const ErrorBadNullVector&) { // a degenerate pick window
        }
        if (!inside) continue;
        best = frame;
        clip(ctx.seg, ctx.frust, origin);
    }
    if (!best) return {};
    const RefT<Kest::FrameMatch> m = checkFrameMatch(*best);
    if (!m) return {};
    // A match of the target gives the place directly. A match of the grab frame is an offset from
    // that frame, so its inverse is applied: with an offset of 5 in z and the target at z = 20,
    // the grab frame goes to z = 15.
    if (m->refCS.get().get() == best.get())
        placed = m->getMat();
    else
        placed = best->getMat() * Kest::getMat(m->matL).invertTR();
    // Expressed in the grid as it stands now; pickPlace moves the grid origin only afterwards.
    local = v->getGridOrig().invertTR() * placed;
    return RefT<Kest::Class>(best);
}

// One step in pushing overlapping labels apart. Each label counts as a circle around its
// rectangle, with half the diagonal as radius. All forces are summed from the centres as they were
// at the start, so no label reacts to another's move within the step.
bool SelectAndPlace::updateRefCSLabels() {
    const std::size_t n = refCSes.size();
    std::vector<Vector2T<float>> centre(n), force(n);
    std::vector<float> radius(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF c = refCSes[i].rect.center();
        centre[i] = Vector2T<float>(static_cast<float>(c.x()), static_cast<float>(c.y()));
        radius[i] = static_cast<float>(std::hypot(refCSes[i].rect.width(), refCSes[i].rect.height()) / 2);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Vector2T<float> d(centre[j].x - centre[i].x, centre[j].y - centre[i].y);
            const float len2 = d.x * d.x + d.y * d.y;
            const float reach = radius[i] + radius[j];
            Vector2T<float> p;
            // Centres closer than this cannot give a direction of their own.
            if (len2 > 1e-20F) {
                if (reach * reach > len2) {
                    const float len = std::sqrt(len2);
                    // The push is the depth of the overlap along the line between the centres.
                    // With radii 6 and 6 and a distance of 8 it is 4, and each label then moves by
                    // a tenth of it, 0.4, in opposite directions.
                    p = Vector2T<float>(d.x / len * (reach - len), d.y / len * (reach - len));
                }
            } else {
                // Labels on the same spot are parted along the random direction given to the later
                // one in addRefCS.
                p = Vector2T<float>(reach * refCSes[j].dir.x, reach * refCSes[j].dir.y);
            }
            force[i] = Vector2T<float>(force[i].x - p.x, force[i].y - p.y);
            force[j] = Vector2T<float>(force[j].x + p.x, force[j].y + p.y);
        }
    }
    bool moving = false;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = 0.1F * force[i].x;
        const float dy = 0.1F * force[i].y;
        refCSes[i].rect.translate(dx, dy);
        if (std::fabs(dx) > 0.5F && std::fabs(dy) > 0.5F) moving = true;
    }
    return moving;
}

void SelectAndPlace::paintRefCSLabels(View3d& v, Context& ctx) {
    // The stored matrices keep their values during a placement, so the movement from baseMat to
    // placeMat is added here and the labels travel with the preview.
    const Matrix4x4T<float> p = ctx.screenMat * Matrix4x4T<float>(placeMat * baseMat.invertTR());
    std::vector<Vector4T<float>> projected;
    projected.reserve(refCSes.size());
    bool changed = false;
    for (const RefCS& r : refCSes) {
        const Vector3T<float> o(r.mat.getTranslation());
        const Vector4T<float> q = p * Vector4T<float>(o.x, o.y, o.z, 1);
        projected.push_back(q);
        // Points with w at or below zero do not lie in front of the eye. Hiding them also keeps
        // the divisions by w valid.
        const bool visible = q.w > 0;
        if (visible != r.visible)
            changed = true;
        else if (visible && (q.x / q.w + static_cast<float>(r.rect.width()) / 2 + 2 != r.anchor.x ||
                             q.y / q.w + static_cast<float>(r.rect.height()) / 2 != r.anchor.y))
            changed = true;
    }
    // One label that moved or changed visibility sends all visible ones back to their anchors. If
    // nothing changed, they keep the offsets that updateRefCSLabels has given them.
    if (changed) {
        for (std::size_t i = 0; i < refCSes.size(); ++i) {
            RefCS& r = refCSes[i];
            const Vector4T<float>& q = projected[i];
            r.visible = q.w > 0;
            if (!r.visible) continue;
            // Puts the top left corner 2 pixels right of the projected point: a label 10 by 12 at
            // (100, 50) gets its centre at (107, 56).
            r.anchor = Vector2T<float>(q.x / q.w + static_cast<float>(r.rect.width()) / 2 + 2,
                                       q.y / q.w + static_cast<float>(r.rect.height()) / 2);
            r.rect.moveCenter(QPointF(r.anchor.x, r.anchor.y));
        }
    }
    QPainter& painter = ctx.painter;
    painter.save();
    painter.setFont(v.font());
    painter.setPen(Qt::black);
    for (const RefCS& r : refCSes) {
        if (!r.visible) continue;
        painter.fillRect(r.rect.adjusted(-1, -1, 1, 1), QColor(255, 255, 255, 127));
        painter.drawText(r.rect, r.text);
    }
    painter.restore();
    // The labels are spread after painting, so each step shows in the next frame, which is
    // requested as long as the step reports movement.
    if (updateRefCSLabels()) v.update();
}

} // namespace Ko::Tesu::Kest::GUI
