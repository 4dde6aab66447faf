// Builds simulation tracks and a group of two from arbitrary segment types,
// vertices, helices and tolerances, then asks every lookup by track value,
// group value and segment position with arbitrary arguments: no crash, no
// read outside the path, bounded time per input. Helices are taken both as
// their constructor makes them and with their fields as the bytes give them.
#include "FuzzBytes.h"

#include <koMath3d/Error.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using V = Ko::Vector3T<double>;

struct Bytes : koFuzz::ByteReader {
    /// Mostly a small number on a grid of eighths, so that the paths are
    /// paths; else any double, NaN and infinities included.
    double num() {
        // Kinds 0 to 191, three quarters of them, give -16 to 15.875 in steps of 0.125, so a byte
        // of 20 becomes 2.5.
        const std::uint8_t kind = take<std::uint8_t>();
        if (kind < 192) return double(take<std::int8_t>()) / 8;
        return take<double>();
    }
    V vec() {
        // Separate declarators are evaluated from left to right; calls placed directly in the
        // constructor's arguments would have no fixed order, and the same bytes could then give
        // another vector elsewhere.
        const double x = num(), y = num(), z = num();
        return V(x, y, z);
    }
};

// Arguments for a track's constructor, held without any check that they fit together: there may be
// a vertex too few, or a helix index beyond the list.
struct Path {
    std::vector<Track::SegType> segments;
    std::vector<Track::Vtx> vertices;
    std::vector<Track::Helix> helices;
    double epsLen = 0;
};

Path readPath(Bytes& in) {
    Path p;
    const unsigned numSegs = in.take<std::uint8_t>() % 16;
    const unsigned numHelices = in.take<std::uint8_t>() % 6;
    // Normally one vertex more than segments; when the byte is divisible by 3, one fewer than
    // that. Zero segments then give 0 + 1 - 1 = 0 vertices, so the unsigned value does not wrap.
    const unsigned numVertices = numSegs + 1 - (in.take<std::uint8_t>() % 3 == 0 ? 1 : 0);
    for (unsigned i = 0; i < numSegs; ++i) {
        const std::uint8_t kind = in.take<std::uint8_t>();
        // Kinds from 224 on pass an arbitrary 32-bit number as the segment type, so values beyond
        // the first four are tried too.
        p.segments.push_back(Track::SegType(kind < 224 ? kind % 4 : in.take<std::uint32_t>()));
    }
    for (unsigned i = 0; i < numVertices; ++i) {
        Track::Vtx v;
        v.pos = in.vec();
        v.up = in.vec();
        v.ctrlIn = in.vec();
        v.ctrlOut = in.vec();
        // The short form reaches two past the last index: with 3 helices it gives 0 to 4, of which
        // 3 and 4 name none. The other form is any 64-bit number.
        v.helix = in.take<std::uint8_t>() % 2 ? in.take<std::uint8_t>() % (numHelices + 2) : in.take<std::uint64_t>();
        p.vertices.push_back(v);
    }
    for (unsigned i = 0; i < numHelices; ++i) {
        const V start = in.vec(), center = in.vec(), axis = in.vec();
        // On the grid this gives steps of 5.625 degrees from -720 to 714.375, so turns beyond a
        // full circle occur in both directions.
        const double angle = in.num() * 45, height = in.num();
        if (in.take<std::uint8_t>() % 2) {
            // Filled in field by field, so the radius need not agree with the distance from start
            // to center, and the axis may be null or of any length.
            Track::Helix raw;
            raw.start = start;
            raw.center = center;
            raw.axis = axis;
            raw.angle = Ko::DegreeT<double>(angle);
            raw.height = height;
            raw.radius = in.num();
            p.helices.push_back(raw);
        } else {
            try {
                p.helices.emplace_back(start, center, axis, Ko::DegreeT<double>(angle), height);
            } catch (const Ko::ErrorBadNullVector&) {
                // A default helix takes the place of the refused one, so the list still has
                // `numHelices` entries and the vertices' indices keep their meaning.
                p.helices.emplace_back();
            }
        }
    }
    // Either a power of two from 1 down to 2^-63, or any double, which may be negative, zero or
    // NaN.
    p.epsLen = in.take<std::uint8_t>() % 2 ? std::ldexp(1.0, -(in.take<std::uint8_t>() % 64)) : in.take<double>();
    return p;
}

// Results are dropped, since only crashes and bad reads count here. Bytes are drawn as the
// questions are asked, so what one round consumes shifts the arguments of the next.
void askTrack(const Track& t, Bytes& in) {
    V center, axis;
    double radius = 0;
    for (unsigned q = 0; q < 12; ++q) {
        const double x = in.num();
        // A path has at most 15 segments, so many of these positions lie past the end on purpose.
        const std::size_t seg = in.take<std::uint8_t>() % 2 ? in.take<std::uint8_t>() : in.take<std::uint64_t>();
        try {
            // The first exception ends the round and skips its remaining questions; the next round
            // starts with new arguments.
            t.findSegByLen(x);
            t.getPos(x);
            t.getTan(x);
            t.getTransform(x);
            t.getLength(seg, x);
            t.getPos(seg, x);
            t.getTan(seg, x);
            t.getUp(seg, x);
            t.getTransform(seg, x);
            t.getArcAngle(seg);
            t.getOsculatingCircle(x, center, axis, radius, in.num());
            t.getOsculatingCircle(seg, x, center, axis, radius, in.num());
        } catch (const Ko::ErrorBadNullVector&) {
            // An arc whose start lies on its axis has no osculating circle.
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{{data, size}};
    const Path a = readPath(in), b = readPath(in);
    // Declared before the references to tracks and group, so it is destroyed after them on every
    // return and the project outlives what was built in it.
    Manager manager(0);
    Project& project = manager.getProject();
    const Ko::RefT<Ko::Tesu::Kest::BodyProto> noProto;
    // Made and questioned before the two tracks below, so an input whose helices those refuse has
    // still tested this one. No handler surrounds the construction: an exception from it ends the
    // run as a failure.
    Ko::RefT<Track> decoded(
        new Track(project, SrcRef(), a.segments, a.vertices, a.helices, a.epsLen, noProto, false, false));
    askTrack(*decoded, in);
    Ko::RefT<Track> first, second;
    try {
        first = Ko::RefT<Track>(new Track(project, SrcRef(), "a", "a", a.segments, a.vertices, a.helices, RoleResource,
                                          Ko::Matrix4x4T<double>(), V(0, 0, 0), false, false,
                                          Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, a.epsLen));
        Ko::Matrix4x4T<double> place;
        // Sets 12 of the 16 elements; the other four stay as the default constructor left them.
        for (unsigned i = 0; i < 12; ++i) place[i] = in.num();
        second = Ko::RefT<Track>(new Track(project, SrcRef(), "b", "b", b.segments, b.vertices, b.helices, RoleResource,
                                           place, V(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f,
                                           b.epsLen));
    } catch (const Ko::ErrorBadNullVector&) {
        // A helix whose axis has no direction refuses the track's group.
        return 0;
    }
    // Bits 1 and 2 go with the first and second track of the chain, bits 4, 8 and 16 are the last
    // three arguments; a value of 5 sets the first track's flag and the first of those three.
    const std::uint8_t flags = in.take<std::uint8_t>();
    Ko::RefT<TrackGroup> group;
    try {
        group = makeTrackGroup(
            Step(), project,
            TrackChain{{Ko::PtrT<Track>(first), (flags & 1) != 0}, {Ko::PtrT<Track>(second), (flags & 2) != 0}},
            TrackGroup::GapJoints(), (flags & 4) != 0, (flags & 8) != 0, (flags & 16) != 0);
    } catch (const Ko::ErrorBadNullVector&) {
        return 0;
    }
    // The group is itself a track, so the same questions run over the joined path.
    askTrack(*group, in);
    for (unsigned q = 0; q < 8; ++q) {
        const double g = in.num();
        const std::size_t i = in.take<std::uint8_t>() % 2 ? in.take<std::uint8_t>() : in.take<std::uint64_t>();
        const std::size_t found = group->findTrackByLength(g);
        // The answer must be `NoIndex` or the position of a track in the group, as a caller would
        // index the list with it.
        if (found != TrackGroup::NoIndex && found >= group->getTracks().size()) __builtin_trap();
        group->getTrackValue(g);
        group->getTrackGroupValue(i, g);
        group->isOnesided(i);
        group->getTrackIndex(Ko::PtrT<Track>(second));
    }
    return 0;
}
