// Tracks: the path of segments, its vertices and helices.
#include <koTesuSim/manager/Compiler.h>

#include <koMath3d/Error.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackSegment.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/LocText.h>

#include <algorithm>

namespace Ko::Tesu::Sim {

namespace {

/// Shorter up vectors count as null.
constexpr double NullUpLength = 1e-10;

} // namespace

// Scales the normal to unit length: (0, 0, 2) has length 2 and becomes (0, 0, 1). A null normal is
// reported, but the vertex is still returned with its up vector as it was, so the caller can go on
// and report further errors.
Track::Vtx Compiler::makeTrackVtx(const Vector3T<double>& pos, const Ko::Kest::MFieldReals& normal) {
    Track::Vtx vtx;
    vtx.pos = pos;
    vtx.up = Ko::Tesu::Kest::getVec3(normal);
    const double length = vtx.up.getLength();
    if (length < NullUpLength) {
        // The field's owner need not be a Kest::Class; if it isn't, the error carries an empty
        // source reference.
        const auto* owner = dynamic_cast<const Ko::Tesu::Kest::Class*>(&normal.getObj());
        const std::string text = compose(getLocText(_ErrorField_1_WrongValueText_2), Ko::Tesu::Kest::Track::FieldNormal,
                                         getLocText(_ErrorBadNullVector));
        reportError(owner ? makeSrcRef(*owner) : SrcRef(), text);
    } else {
        vtx.up = vtx.up / length;
    }
    return vtx;
}

// Takes the centre of the box around the vertices, not their mean: x values 0, 1 and 10 give 5.
// Control points and the bulge of arcs don't count. An empty list gives the origin.
Vector3T<double> Compiler::getTrackCoG(const std::vector<Track::Vtx>& vertices) {
    if (vertices.empty()) return Vector3T<double>(0, 0, 0);
    Vector3T<double> lo = vertices.front().pos, hi = lo;
    for (const Track::Vtx& v : vertices) {
        lo = Vector3T<double>(std::min(lo.x, v.pos.x), std::min(lo.y, v.pos.y), std::min(lo.z, v.pos.z));
        hi = Vector3T<double>(std::max(hi.x, v.pos.x), std::max(hi.y, v.pos.y), std::max(hi.z, v.pos.z));
    }
    // Halving before adding keeps the sum of two very large coordinates from overflowing.
    return Vector3T<double>(0.5 * lo.x + 0.5 * hi.x, 0.5 * lo.y + 0.5 * hi.y, 0.5 * lo.z + 0.5 * hi.z);
}

// Builds parallel lists in which kinds[i] leads from vertices[i] to vertices[i + 1], so there is
// one vertex more than there are kinds. A null result means that no node was added; run() then
// leaves its count of collision bodies unchanged, and the next body is offered the same `numVCD`.
RefT<Track> Compiler::compileTrack(Ko::Tesu::Kest::Track& track, std::uint64_t index, int numVCD) {
    using Kest::ClassId;
    if (track.disable.get()) return RefT<Track>();
    checkSnapJoints(track);
    const std::uint64_t n = track.segments.getNum();
    if (n == 0) {
        reportError(makeSrcRef(track), getLocText(_ErrorEmptyTrack));
        return RefT<Track>();
    }
    const RefT<Ko::Tesu::Kest::BodyProto> proto(track.bodyProto.get().get());
    const int vcdIndex = getCollisionIndex(proto, index, numVCD, false);
    track.update();

    std::vector<Track::SegType> kinds;
    std::vector<Track::Vtx> vertices;
    std::vector<Track::Helix> helices;
    kinds.reserve(n);
    vertices.reserve(n + 1);
    // The path starts at the origin with the track's own normal; each segment then adds only its
    // end vertex.
    vertices.push_back(makeTrackVtx(Vector3T<double>(0, 0, 0), track.normal));
    for (std::uint64_t i = 0; i < n; ++i) {
        const RefT<Ko::Tesu::Kest::TrackSegment> seg = track.segments.get(i);
        if (!seg) {
            reportError(makeSrcRef(track), compose(getLocText(_ErrorField_1_Index_2_NotConnected),
                                                   Ko::Tesu::Kest::Track::FieldSegments, i));
            // Neither a kind nor a vertex is added, which keeps the lists in step: of three
            // segments with the second missing, two kinds and three vertices remain, and the third
            // segment starts where the first ended.
            continue;
        }
        Track::Vtx vtx = makeTrackVtx(Ko::Tesu::Kest::getVec3(seg->pos), seg->normal);
        // This reference into the vector is valid only until the push_back at the end of the
        // iteration.
        Track::Vtx& prev = vertices.back();
        // Line is the fallback for an arc without radius, an arc whose helix can't be built and an
        // unknown segment class.
        Track::SegType kind = Track::Line;
        switch (seg->getClassId()) {
            case ClassId::TrackLine: break;
            case ClassId::TrackArc: {
                const auto& arc = static_cast<const Ko::Tesu::Kest::TrackArc&>(*seg);
                if (arc.radius.get() == 0) break;
                try {
                    // If the constructor throws, the list keeps its old size, so the indices of
                    // later helices stay right.
                    helices.emplace_back(prev.pos, arc.getCenter0(), Ko::Tesu::Kest::getVec3(arc.axis),
                                         DegreeT<double>(arc.angle.get()), arc.height.get());
                    // The index sits on the arc's end vertex: for a line followed by an arc,
                    // vertices[2] gets helix 0.
                    vtx.helix = helices.size() - 1;
                    kind = Track::Arc;
                } catch (const ErrorMath3D&) {
                    // An arc about no axis is the straight line to its end.
                }
                break;
            }
            case ClassId::TrackBezier2:
                kind = Track::Bezier2;
                // The single control point goes to the start vertex, which is already in the list.
                prev.ctrlOut = Ko::Tesu::Kest::getVec3(static_cast<const Ko::Tesu::Kest::TrackBezier2&>(*seg).ctrlPos);
                break;
            case ClassId::TrackBezier3: {
                const auto& bezier = static_cast<const Ko::Tesu::Kest::TrackBezier3&>(*seg);
                kind = Track::Bezier3;
                // The first control point belongs to the start vertex, the second to the end
                // vertex that is still being built.
                prev.ctrlOut = Ko::Tesu::Kest::getVec3(bezier.ctrlPos0);
                vtx.ctrlIn = Ko::Tesu::Kest::getVec3(bezier.ctrlPos1);
                break;
            }
            default:
                // Reported, yet kept as a straight line to its position, so that the segments
                // after it still connect.
                reportError(makeSrcRef(track),
                            compose(getLocText(_ErrorField_1_Index_2_WrongValue_3_Text_4),
                                    Ko::Tesu::Kest::Track::FieldSegments, i, 0, getLocText(_ErrorNoSegment)));
                break;
        }
        kinds.push_back(kind);
        vertices.push_back(vtx);
    }
    // Reached when the track has segments but all of them were null.
    if (kinds.empty()) {
        reportError(makeSrcRef(track), getLocText(_ErrorEmptyTrack));
        return RefT<Track>();
    }
    const Vector3T<double> cog = getTrackCoG(vertices);
    const Matrix4x4T<double> mat = getNodeMat(track.mat);
    const Role role = toRole(track.role.get(), track);
    RefT<Track> node(new Track(manager.getProject(), makeSrcRef(track), track.id.get(), track.name.get(), kinds,
                               vertices, helices, role, mat, cog, track.fix.get(), track.highlight.get(),
                               Ko::Tesu::Kest::getVec3F(track.colorHighlight), float(track.mixHighlight.get()),
                               float(track.alpha.get()), track.epsLen.get(), proto, vcdIndex, track.visible.get(),
                               track.clickable.get(), track.snap.get(), track.snapAll.get()));
    compileStates(track.states, *node);
    addNode(track, node);
    return node;
}

} // namespace Ko::Tesu::Sim
