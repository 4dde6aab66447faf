// Generating the bodies of a track's extrudes and repeats. The primitives
// of the profile prototype scale the progress.
#include <koTesuKest/kinematics/TrackBodyGen.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/kinematics/TrackTess.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FieldConv.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Ko::Tesu::Kest {

const char* const _InfoTrackGeoBuilderDone_1_Prims =
    "[Ko::Tesu::Kest::InfoTrackGeoBuilderDone_1_Prims]Done. %1 primitives created.";
const char* const _InfoTrackExtrude_1 = "[Ko::Tesu::Kest::InfoTrackExtrude_1]Extrude body proto '%1'...";
const char* const _InfoTrackRepeat_1 = "[Ko::Tesu::Kest::InfoTrackRepeat_1]Repeat body proto '%1'...";
const char* const _ErrorTrackTooShort = "[Ko::Tesu::Kest::ErrorTrackTooShort]Track too short!";
const char* const _ErrorMaxPrims_1_Exceeded =
    "[Ko::Tesu::Kest::ErrorMaxPrims_1_Exceeded]Generation of body proto resulted in more than %1 primitives!";

namespace {

using Frames = std::vector<Matrix4x4T<float>>;
using Indices = std::vector<unsigned>;

// Has to be at least Vertex::getSize(T) for each type used, because transformed and crossing write
// that many floats into a Vtx.
constexpr std::size_t MaxVertexSize = 12;

/// One vertex of a given type, as floats.
struct Vtx {
    // Floats 0 to 2 are the position and, in types with a normal, 3 to 5 the normal. Entries
    // beyond the size of the type stay zero.
    std::array<float, MaxVertexSize> f{};
};

/// The position by m as a point, the normal by its rotation part (not
/// renormalised); the rest copied.
template <Vertex::Type T>
Vtx transformed(const Matrix4x4T<float>& m, const float* src) {
    Vtx v;
    for (std::size_t k = 0; k < Vertex::getSize(T); ++k) v.f[k] = src[k];
    const Vector3T<float> p = m.transformAffPos(Vector3T<float>(src[0], src[1], src[2]));
    v.f[0] = p.x, v.f[1] = p.y, v.f[2] = p.z;
    if constexpr ((T & Vertex::TypeNormal) != 0) {
        const Vector3T<float> n = m.transformAffDir(Vector3T<float>(src[3], src[4], src[5]));
        v.f[3] = n.x, v.f[4] = n.y, v.f[5] = n.z;
    }
    return v;
}

/// The point where the edge a-b crosses x = 0, every float interpolated;
/// the normal is normalised again (a null one stays null).
template <Vertex::Type T>
Vtx crossing(const Vtx& a, float da, const Vtx& b, float db) {
    // da and db must have strictly opposite signs, which also keeps the divisor from being zero.
    // For da = -1 and db = 3, t = -1 / -4 = 0.25, and x becomes -1 + 0.25 * 4 = 0.
    const float t = da / (da - db);
    Vtx v;
    for (std::size_t k = 0; k < Vertex::getSize(T); ++k) v.f[k] = a.f[k] + t * (b.f[k] - a.f[k]);
    if constexpr ((T & Vertex::TypeNormal) != 0) {
        Vector3T<float> n(v.f[3], v.f[4], v.f[5]);
        // A blend of two different unit normals is shorter than 1, and opposite ones can cancel
        // out altogether.
        if (!n.tryNormalize(1e-10f)) n = Vector3T<float>();
        v.f[3] = n.x, v.f[4] = n.y, v.f[5] = n.z;
    }
    return v;
}

// The cut cases. Vertices are named P0, P1, P2 and the crossings X01, X02,
// X12; each case lists its start-cap triangles, its band edge and its
// end-cap triangles. Sub-triangles keep the winding of the cut triangle.
enum : std::uint8_t { P0, P1, P2, X01, X02, X12, None = 0xff };

// s0 to s2 are the sides of the corners: -1 before the plane x = 0, +1 beyond it, 0 on it. The
// numbers in start, band and end index the six-entry vertex array of cutTriangles. A first index
// of None ends a triangle list; the other two entries of such a row are zero and mean nothing.
struct CutCase {
    std::int8_t s0, s1, s2;
    std::uint8_t start[2][3];
    std::uint8_t band[2];
    std::uint8_t end[2][3];
};

// Twelve rows cover each sign triple that has both a -1 and a +1. For (-1, -1, +1) the edges 0-2
// and 1-2 are cut: the start side is a quad, split into P0 P1 X12 and P0 X12 X02, and the end side
// is the triangle P2 X02 X12. The band edge runs against the direction it has in the start cap and
// along the one in the end cap, so a new row must keep that for the surfaces to face the same way.
constexpr CutCase cutCases[] = {
    {-1, +1, 0, {{P0, X01, P2}, {None}}, {P2, X01}, {{P1, P2, X01}, {None}}},
    {+1, -1, 0, {{P1, P2, X01}, {None}}, {X01, P2}, {{P0, X01, P2}, {None}}},
    {-1, 0, +1, {{P0, P1, X02}, {None}}, {X02, P1}, {{P1, P2, X02}, {None}}},
    {+1, 0, -1, {{P1, P2, X02}, {None}}, {P1, X02}, {{P0, P1, X02}, {None}}},
    {0, -1, +1, {{P0, P1, X12}, {None}}, {P0, X12}, {{P0, X12, P2}, {None}}},
    {0, +1, -1, {{P0, X12, P2}, {None}}, {X12, P0}, {{P0, P1, X12}, {None}}},
    {-1, -1, +1, {{P0, P1, X12}, {P0, X12, X02}}, {X02, X12}, {{P2, X02, X12}, {None}}},
    {+1, +1, -1, {{X12, P2, X02}, {None}}, {X12, X02}, {{P0, P1, X12}, {P0, X12, X02}}},
    {+1, -1, +1, {{X01, P1, X12}, {None}}, {X01, X12}, {{P0, X01, X12}, {P0, X12, P2}}},
    {-1, +1, -1, {{P0, X01, X12}, {P0, X12, P2}}, {X12, X01}, {{X01, P1, X12}, {None}}},
    {-1, +1, +1, {{P0, X01, X02}, {None}}, {X02, X01}, {{X01, P1, P2}, {X01, P2, X02}}},
    {+1, -1, -1, {{X01, P1, P2}, {X01, P2, X02}}, {X01, X02}, {{P0, X01, X02}, {None}}},
};

const CutCase* findCutCase(int s0, int s1, int s2) {
    for (const CutCase& c : cutCases)
        if (c.s0 == s0 && c.s1 == s1 && c.s2 == s2) return &c;
    // Reached only for triples lacking one of the two signs. The caller sorts those out first and
    // uses the result without a test.
    return nullptr;
}

/// All points, lines and triangles of a prototype.
std::uint64_t numPrims(const BodyProto& proto) {
    // Buffer kind k holds k + 1 indices per primitive, so 7 triangle indices count as 2. Indices
    // are not checked against the vertices, so copying may yield fewer primitives than this.
    std::uint64_t n = 0;
    for (unsigned k = 0; k < 3; ++k)
        for (const auto& [type, states] : proto.getIndexBuffers(k))
            for (const auto& [state, buffer] : states)
                if (buffer && type < Vertex::NumTypes) n += buffer.get().size() / (k + 1);
    return n;
}

// The sign is ignored and large values saturate: -5 becomes 5, and anything above 4294967295
// becomes that number. A limit of 0 stays 0 and makes the first counted primitive throw.
std::uint32_t absLimit(std::int64_t v) {
    // The most negative 32-bit value has no 32-bit opposite; its magnitude
    // still fits the unsigned limit.
    const std::uint64_t a = v < 0 ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v);
    return std::uint32_t(std::min<std::uint64_t>(a, std::numeric_limits<std::uint32_t>::max()));
}

/// The generation context: the geometry gathers in the GeoManager base and
/// is stored in the prototype when the context ends, also on an error.
class TrackGeoBuilder : public GeoManager {
public:
    TrackGeoBuilder(BodyProto& proto, Track& track, ErrorManager& errors, Progress& progress);

    void extrude(const TrackExtrude& e);
    void repeat(const TrackRepeat& r);
    void addTri(Indices& out, unsigned i0, unsigned i1, unsigned i2);

    std::uint32_t getCount() const { return count_; }

private:
    /// The stretch [begin, end] of a description; false when it is empty
    /// (begin after end).
    bool getStretch(const TrackPopulate& p, double& begin, double& end) const;
    // The track computes in double; the result is narrowed to float only here, for the vertices.
    Matrix4x4T<float> frameAt(double len) { return Matrix4x4T<float>(track_.getTransform(len)); }
    [[noreturn]] void throwOverflow();

    template <Vertex::Type T>
    void cutTriangles(const BodyProto& profile, const Indices& src, Indices& out, const Matrix4x4T<float>& m,
                      const Frames& frames, double eps);
    template <Vertex::Type T>
    void band(Indices& out, const Vtx& a, const Vtx& b, const Frames& frames);
    template <Vertex::Type T>
    void copyPrims(const BodyProto& proto, unsigned kind, const Indices& src, Indices& out, const Matrix4x4T<float>& w);

    template <Vertex::Type T>
    unsigned add(const Matrix4x4T<float>& f, const Vtx& v) {
        const Vtx w = transformed<T>(f, v.f.data());
        return addVertex(T, w.f.data());
    }

    Track& track_;
    ErrorManager& errors_;
    Progress& progress_;
    // Set in the constructor before the first extrude or repeat, since getStretch measures and
    // clamps by it.
    double length_ = 0;
    double eps_ = 0;
    std::uint32_t maxPrims_ = 0;
    // Runs on over all extrudes and repeats, so they draw on one common limit.
    std::uint32_t count_ = 0;
};

// The whole generation runs inside the constructor, extrudes first, then repeats. When something
// throws here, the destructor of this class does not run, but that of the finished GeoManager base
// does.
TrackGeoBuilder::TrackGeoBuilder(BodyProto& proto, Track& track, ErrorManager& errors, Progress& progress)
    : GeoManager(proto, false, std::string()), track_(track), errors_(errors), progress_(progress) {
    length_ = track.getLength();
    eps_ = std::abs(track.epsLen.get());
    maxPrims_ = absLimit(track.maxPrims.get());
    // A length equal to the tolerance still passes.
    if (eps_ > length_) throw ErrorClass(track, getLocText(_ErrorTrackTooShort));
    // Serves only as the divisor inside the two loops, so a track without extrudes and repeats
    // never divides by zero. With two of each, the steps report 0, 0.25, 0.5 and 0.75.
    const std::uint64_t n = track.extrudes.getNum() + track.repeats.getNum();
    std::uint64_t k = 0;
    for (std::uint64_t i = 0; i < track.extrudes.getNum(); ++i) {
        progress.update(double(k++) / double(n));
        if (const RefT<TrackExtrude> e = track.extrudes.get(i)) extrude(*e);
    }
    for (std::uint64_t i = 0; i < track.repeats.getNum(); ++i) {
        progress.update(double(k++) / double(n));
        const RefT<TrackRepeat> r = track.repeats.get(i);
        if (r && r->bodyProto.get()) repeat(*r);
    }
    progress.update(1.0);
}

bool TrackGeoBuilder::getStretch(const TrackPopulate& p, double& begin, double& end) const {
    const auto place = [&](double v) {
        // A negative offset counts back from the end of the track. The sign bit is tested instead
        // of v < 0 so that -0.0 means the end itself: on a length of 10, -2 gives 8, -0.0 gives 10
        // and 0 gives 0. An offset of -12 gives -2, which is then clamped to 0.
        if (std::signbit(v)) v += length_;
        return std::clamp(v, 0.0, length_);
    };
    begin = place(p.offsetBegin.get());
    end = place(p.offsetEnd.get());
    // Equal ends still count as a stretch, with a span of zero.
    return !(begin > end);
}

void TrackGeoBuilder::throwOverflow() {
    throw ErrorClass(track_, compose(getLocText(_ErrorMaxPrims_1_Exceeded), maxPrims_));
}

void TrackGeoBuilder::addTri(Indices& out, unsigned i0, unsigned i1, unsigned i2) {
    // Tested before the indices are appended, so the triangle that would pass the limit is never
    // written.
    if (count_ >= maxPrims_) throwOverflow();
    out.insert(out.end(), {i0, i1, i2});
    ++count_;
}

// Extrude

void TrackGeoBuilder::extrude(const TrackExtrude& e) {
    const RefT<BodyProto> profile(e.bodyProto.get());
    if (!profile) return;
    double begin = 0, end = 0;
    if (!getStretch(e, begin, end)) return;

    // The list starts at begin and finishes at end, so it has at least two frames: the first
    // carries the start cap and the last the end cap. The band joins neighbours in list order, so
    // the points between have to arrive by rising length.
    Frames frames{frameAt(begin)};
    tesselateTrack(track_, [&](std::uint64_t i, double t) {
        const double len = track_.getLength(i, t);
        // Strict comparisons keep a tessellation point that falls on begin or end from doubling
        // the frame already placed there.
        if (len > begin && len < end) frames.emplace_back(track_.getTransform(i, t));
    });
    frames.push_back(frameAt(end));
    const Matrix4x4T<float> m = getMatF(e.mat);

    const std::string text = compose(getLocText(_InfoTrackExtrude_1), profile->name.get());
    errors_.getLog().log(LogLevelInfo, text);
    Progress::Push push(progress_, text, false);

    const std::uint64_t total = numPrims(*profile);
    std::uint64_t done = 0;

    using Cut = void (TrackGeoBuilder::*)(const BodyProto&, const Indices&, Indices&, const Matrix4x4T<float>&,
                                          const Frames&, double);
    // Turns the vertex type known at run time into the matching template instance. The entries
    // must stand in the order of the type values, one for each below Vertex::NumTypes.
    static constexpr Cut cuts[Vertex::NumTypes] = {
        &TrackGeoBuilder::cutTriangles<Vertex::Type(0)>, &TrackGeoBuilder::cutTriangles<Vertex::Type(1)>,
        &TrackGeoBuilder::cutTriangles<Vertex::Type(2)>, &TrackGeoBuilder::cutTriangles<Vertex::Type(3)>,
        &TrackGeoBuilder::cutTriangles<Vertex::Type(4)>, &TrackGeoBuilder::cutTriangles<Vertex::Type(5)>,
        &TrackGeoBuilder::cutTriangles<Vertex::Type(6)>, &TrackGeoBuilder::cutTriangles<Vertex::Type(7)>};

    for (const auto& [type, states] : profile->getTriIndexBuffers()) {
        // Keeps the index into cuts within the table.
        if (type >= Vertex::NumTypes) continue;
        for (const auto& [state, buffer] : states) {
            if (!buffer) continue;
            done += buffer.get().size() / 3;
            progress_.update(total ? double(done) / double(total) : 1.0);
            Indices& out = getTriIndices()[type][state];
            (this->*cuts[type])(*profile, buffer.get(), out, m, frames, eps_);
        }
    }
}

// Places each profile triangle by m and sorts it by the plane x = 0. What lies on the negative
// side goes to the first frame, what lies on the positive side to the last, and the line where the
// plane cuts the triangle is swept through all frames as a band.
template <Vertex::Type T>
void TrackGeoBuilder::cutTriangles(const BodyProto& profile, const Indices& src, Indices& out,
                                   const Matrix4x4T<float>& m, const Frames& frames, double eps) {
    constexpr std::size_t size = Vertex::getSize(T);
    const BufferT<float>& vb = profile.getVtxBuffer(T);
    // Without a vertex buffer the count is 0, so the index test below drops every triangle and the
    // null pointer is never read.
    const std::size_t numVtcs = vb ? vb.get().size() / size : 0;
    const float* vtcs = vb ? vb.get().data() : nullptr;
    // One or two left-over indices at the end are ignored.
    for (std::size_t k = 0; k + 3 <= src.size(); k += 3) {
        // An index beyond the vertices (a broken prototype) drops the
        // triangle instead of reading past the buffer.
        if (src[k] >= numVtcs || src[k + 1] >= numVtcs || src[k + 2] >= numVtcs) continue;
        std::array<Vtx, 6> v;
        float d[3];
        int s[3];
        for (int j = 0; j < 3; ++j) {
            v[j] = transformed<T>(m, vtcs + std::size_t(src[k + j]) * size);
            d[j] = v[j].f[0];
            // Corners within eps of the plane count as lying on it, which avoids sliver triangles.
            // With eps = 0.001, x = 0.0005 gives 0 and x = -0.002 gives -1.
            s[j] = double(d[j]) > eps ? 1 : double(d[j]) < -eps ? -1 : 0;
        }
        const bool anyNeg = s[0] < 0 || s[1] < 0 || s[2] < 0;
        const bool anyPos = s[0] > 0 || s[1] > 0 || s[2] > 0;
        // A triangle lying in the plane belongs to neither cap and is dropped.
        if (!anyNeg && !anyPos) continue;
        if (!anyNeg || !anyPos) {
            // Corners on the plane do not matter here: (0, 0, +1) goes whole to the last frame,
            // (0, -1, -1) whole to the first.
            const Matrix4x4T<float>& f = anyPos ? frames.back() : frames.front();
            const unsigned a = add<T>(f, v[0]), b = add<T>(f, v[1]), c = add<T>(f, v[2]);
            addTri(out, a, b, c);
            continue;
        }
        // Never null, as both signs are present at this point.
        const CutCase* cc = findCutCase(s[0], s[1], s[2]);
        // Only edges whose corners lie strictly on opposite sides get a crossing. Where a corner
        // lies on the plane, the table names the corner itself, so the entries left unset are not
        // used by the chosen case.
        if (s[0] * s[1] < 0) v[X01] = crossing<T>(v[0], d[0], v[1], d[1]);
        if (s[0] * s[2] < 0) v[X02] = crossing<T>(v[0], d[0], v[2], d[2]);
        if (s[1] * s[2] < 0) v[X12] = crossing<T>(v[1], d[1], v[2], d[2]);
        for (const auto& tri : cc->start) {
            if (tri[0] == None) break;
            const Matrix4x4T<float>& f = frames.front();
            const unsigned a = add<T>(f, v[tri[0]]), b = add<T>(f, v[tri[1]]), c = add<T>(f, v[tri[2]]);
            addTri(out, a, b, c);
        }
        band<T>(out, v[cc->band[0]], v[cc->band[1]], frames);
        for (const auto& tri : cc->end) {
            if (tri[0] == None) break;
            const Matrix4x4T<float>& f = frames.back();
            const unsigned a = add<T>(f, v[tri[0]]), b = add<T>(f, v[tri[1]]), c = add<T>(f, v[tri[2]]);
            addTri(out, a, b, c);
        }
    }
}

template <Vertex::Type T>
void TrackGeoBuilder::band(Indices& out, const Vtx& a, const Vtx& b, const Frames& frames) {
    // The edge is placed once per frame, and its two indices are carried over to the next step, so
    // neighbouring quads share them. Five frames give four quads, that is eight triangles.
    unsigned ia = add<T>(frames[0], a), ib = add<T>(frames[0], b);
    for (std::size_t k = 1; k < frames.size(); ++k) {
        const unsigned ic = add<T>(frames[k], a), id = add<T>(frames[k], b);
        // Two triangles per quad with the diagonal ib-ic in common. They run along it in opposite
        // directions and so have the same winding.
        out.insert(out.end(), {ia, ib, ic, ib, id, ic});
        ia = ic;
        ib = id;
    }
}

// Repeat

void TrackGeoBuilder::repeat(const TrackRepeat& r) {
    const RefT<BodyProto> proto(r.bodyProto.get());
    if (!proto) return;
    double begin = 0, end = 0;
    if (!getStretch(r, begin, end)) return;
    const Matrix4x4T<float> m = getMatF(r.mat);
    const std::string text = compose(getLocText(_InfoTrackRepeat_1), proto->name.get());
    errors_.getLog().log(LogLevelInfo, text);
    Progress::Push push(progress_, text, false);

    const double span = end - begin, distance = r.distance.get();
    // May be infinite or no number when the distance is 0; the test further down catches both
    // before the conversion to an integer.
    const double q = span / distance;
    std::int32_t align = r.align.get();
    // An unknown alignment is treated as AlignBegin.
    if (align < TrackRepeat::AlignBegin || align > TrackRepeat::AlignSpreadMore) align = TrackRepeat::AlignBegin;
    // A spacing that is no positive number places nothing, and so does a
    // count that a 32-bit integer cannot hold.
    constexpr double limit = double(std::numeric_limits<std::int32_t>::max());
    // Written as negations so that a value that is no number also fails. The + 2 leaves room for
    // the largest addition made below.
    if (!(distance > 0) || !std::isfinite(q) || !(std::trunc(q) + 2 <= limit)) return;
    // n is the index of the last copy, and the loop includes it. With AlignBegin, a span of 10 and
    // a distance of 3, q is 3.33 and n is 3, which gives four copies at 0, 3, 6 and 9 from begin.
    std::int64_t n = std::int64_t(std::trunc(align == TrackRepeat::AlignSpread ? q + 1.5 : q));
    if (align == TrackRepeat::AlignSpreadLess) n += 1;
    if (align == TrackRepeat::AlignSpreadMore) n += 2;
    if (n < 0) return;
    // Nothing to copy: placing it would only spend time.
    const bool anyPrim = numPrims(*proto) != 0;

    using Copy =
        void (TrackGeoBuilder::*)(const BodyProto&, unsigned, const Indices&, Indices&, const Matrix4x4T<float>&);
    static constexpr Copy copies[Vertex::NumTypes] = {
        &TrackGeoBuilder::copyPrims<Vertex::Type(0)>, &TrackGeoBuilder::copyPrims<Vertex::Type(1)>,
        &TrackGeoBuilder::copyPrims<Vertex::Type(2)>, &TrackGeoBuilder::copyPrims<Vertex::Type(3)>,
        &TrackGeoBuilder::copyPrims<Vertex::Type(4)>, &TrackGeoBuilder::copyPrims<Vertex::Type(5)>,
        &TrackGeoBuilder::copyPrims<Vertex::Type(6)>, &TrackGeoBuilder::copyPrims<Vertex::Type(7)>};

    for (std::int64_t i = 0; anyPrim && i <= n; ++i) {
        progress_.update(double(i) / double(n + 1));
        double at = 0;
        switch (align) {
            case TrackRepeat::AlignCenter:
                // Half of what the copies leave free goes before the first one: span 10, distance
                // 3 and n = 3 leave 1, so the copies start 0.5 after begin.
                at = begin + (span - double(n) * distance) * 0.5 + double(i) * distance;
                break;
            // The last copy, i = n, lands on end, and any remainder is left at the beginning.
            case TrackRepeat::AlignEnd: at = end - double(n) * distance + double(i) * distance; break;
            case TrackRepeat::AlignSpread:
            case TrackRepeat::AlignSpreadLess:
            // The three spread modes have n of at least 1 here, so the division is defined. The
            // first copy sits on begin and the last on end.
            case TrackRepeat::AlignSpreadMore: at = begin + span * (double(i) / double(n)); break;
            default: at = begin + double(i) * distance; break;
        }
        // Rounding may put the first or last copy a hair outside the track.
        at = std::clamp(at, 0.0, length_);
        // Combined once per copy, so each vertex needs a single transformation.
        const Matrix4x4T<float> w = frameAt(at) * m;
        for (unsigned kind = 0; kind < 3; ++kind)
            for (const auto& [type, states] : proto->getIndexBuffers(kind)) {
                if (type >= Vertex::NumTypes) continue;
                for (const auto& [state, buffer] : states)
                    if (buffer) (this->*copies[type])(*proto, kind, buffer.get(), getIndices(kind)[type][state], w);
            }
    }
    progress_.update(1.0);
}

// Copies points, lines or triangles, with kind + 1 indices each, and places their vertices by w.
// The type and state of the source buffer are kept by the caller's choice of out.
template <Vertex::Type T>
void TrackGeoBuilder::copyPrims(const BodyProto& proto, unsigned kind, const Indices& src, Indices& out,
                                const Matrix4x4T<float>& w) {
    constexpr std::size_t size = Vertex::getSize(T);
    const BufferT<float>& vb = proto.getVtxBuffer(T);
    const std::size_t numVtcs = vb ? vb.get().size() / size : 0;
    const float* vtcs = vb ? vb.get().data() : nullptr;
    const std::size_t g = kind + 1;
    for (std::size_t k = 0; k + g <= src.size(); k += g) {
        if (count_ >= maxPrims_) throwOverflow();
        bool inside = true;
        // All indices are checked before the first vertex is added, so a broken primitive is left
        // out whole and does not shift the grouping of the indices after it.
        for (std::size_t j = 0; j < g; ++j) inside = inside && src[k + j] < numVtcs;
        if (!inside) continue;
        for (std::size_t j = 0; j < g; ++j) {
            const Vtx v = transformed<T>(w, vtcs + std::size_t(src[k + j]) * size);
            out.push_back(addVertex(T, v.f.data()));
        }
        ++count_;
    }
}

} // namespace

// Hands back a prototype in every case where it returns. A Ko::Error ends up in errors, and the
// prototype then holds what was made up to that point, or nothing when the track was too short.
// Exceptions of other kinds pass on to the caller.
RefT<BodyProto> buildTrackBodyProto(Track& track, ErrorManager& errors, Progress& progress) {
    RefT<BodyProto> proto(new BodyProto());
    proto->name.set(track.name.get());
    try {
        TrackGeoBuilder builder(*proto, track, errors, progress);
        errors.getLog().log(LogLevelInfo, compose(getLocText(_InfoTrackGeoBuilderDone_1_Prims), builder.getCount()));
        // Reached only when the constructor has finished without an error.
        builder.commit();
    } catch (const Ko::Error& e) {
        // The context is gone by now and has stored what it made.
        errors.add(e);
    }
    return proto;
}

} // namespace Ko::Tesu::Kest
