// Geometry statistics and their text. The records are kept by prototype
// address, so the per-prototype list comes out in that order.
#include <koTesuKest/edit/GeoStats.h>

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Kest {

// The numbers in a name tell which placeholder carries which value, so the arguments given to
// compose must keep that order.
const char* const _GeoStatsCumulated_1_BodyProtos = "[Ko::Tesu::Kest::GeoStatsCumulated_1_BodyProtos]%1 Body Protos:\n";
const char* const _GeoStats_1_Vtcs_2_Points_3_Lines_4_Tris =
    "[Ko::Tesu::Kest::GeoStats_1_Vtcs_2_Points_3_Lines_4_Tris]Vertices: %1\nPoints: %2\nLines: %3\nTriangles: %4\n";
const char* const _GeoStatsCumulatedUsedIn_1_Bodies =
    "[Ko::Tesu::Kest::GeoStatsCumulatedUsedIn_1_Bodies]Used in %1 Bodies:\n";
const char* const _GeoStatsCumulatedVisibleIn_1_Bodies =
    "[Ko::Tesu::Kest::GeoStatsCumulatedVisibleIn_1_Bodies]Used in %1 Visible Bodies:\n";

namespace GeoStats {

// The factor turns the counts of one prototype into those of all its uses: 100 vertices with
// factor 3 add 300. Both Counts are walked with the same bounds, type by type and kind by kind.
void Counts::add(const Counts& other, std::uint64_t factor) {
    for (std::size_t t = 0; t < vertices.size(); ++t) vertices[t] += other.vertices[t] * factor;
    for (std::size_t k = 0; k < prims.size(); ++k)
        for (std::size_t t = 0; t < prims[k].size(); ++t) prims[k][t] += other.prims[k][t] * factor;
}

// Works out three sums over the same records. A prototype with 100 vertices, used in 3 bodies of
// which 2 are visible, adds 100 to total, 300 to usedIn and 200 to visibleIn. The loop reads
// protos, because records has been moved from by then.
CumulatedStats::CumulatedStats(std::vector<Stats>&& records) : protos(std::move(records)) {
    for (const Stats& r : protos) {
        total.counts.add(r.counts);
        total.numBodies += r.numBodies;
        total.numVisibleBodies += r.numVisibleBodies;
        usedIn.add(r.counts, r.numBodies);
        visibleIn.add(r.counts, r.numVisibleBodies);
    }
}

// Counts what the buffers hold, without looking at the index values. A vertex type without a
// buffer keeps its zero.
Stats makeStats(const BodyProto& proto) {
    Stats s;
    for (unsigned t = 0; t < Vertex::NumTypes; ++t)
        if (const BufferT<float>& vb = proto.getVtxBuffer(t))
            s.counts.vertices[t] = vb.get().size() / Vertex::getSize(Vertex::Type(t));
    // A primitive of kind k takes k + 1 indices, so 12 indices make 12 points, 6 lines or 4
    // triangles. Buffers of different states but the same vertex type add up in one slot; the type
    // test keeps the write within the array.
    for (unsigned k = 0; k < 3; ++k)
        for (const auto& [type, states] : proto.getIndexBuffers(k))
            for (const auto& [state, buffer] : states)
                if (buffer && type < Vertex::NumTypes) s.counts.prims[k][type] += buffer.get().size() / (k + 1);
    return s;
}

// A prototype given directly gets a record with no bodies: it counts in the total but adds nothing
// to the used and visible sums. Null and objects of other classes are passed over.
void Collector::add(const RefT<Ko::Kest::Object>& obj) {
    Ko::Kest::Object* o = obj.get();
    if (!o) return;
    if (auto* body = dynamic_cast<Body*>(o))
        addBody(body);
    else if (auto* proto = dynamic_cast<BodyProto*>(o))
        getStats(*proto);
    else if (auto* object = dynamic_cast<Object*>(o))
        addObject(object);
    else if (auto* project = dynamic_cast<Project*>(o))
        addProject(*project);
}

void Collector::addProject(Project& project) {
    const std::uint64_t n = project.bodies.getNum();
    for (std::uint64_t i = 0; i < n; ++i) addBody(project.bodies.get(i).get());
}

// Goes down through the children to the bodies at every depth. Overlapping selections, such as an
// object and its own child, need no care here since addBody drops repeats.
void Collector::addObject(Object* object) {
    if (!object) return;
    const std::uint64_t n = object->bodies.getNum();
    for (std::uint64_t i = 0; i < n; ++i) addBody(object->bodies.get(i).get());
    const std::uint64_t m = object->children.getNum();
    for (std::uint64_t i = 0; i < m; ++i) addObject(object->children.get(i).get());
}

void Collector::addBody(Body* body) {
    if (!body) return;
    const PtrT<BodyProto> proto = body->bodyProto.get();
    if (!proto) return;
    // The insert doubles as the test for a repeat, so a body reached both through its project and
    // through an object raises the counters once. It comes before the counters change.
    if (!countedBodies.insert(RefT<Body>(body)).second) return;
    Stats& r = getStats(*proto);
    ++r.numBodies;
    if (body->visible.get()) ++r.numVisibleBodies;
}

// The buffers of a prototype are counted only at the first request; later bodies find the record.
// It is returned by reference because addBody raises its counters in place.
Stats& Collector::getStats(BodyProto& proto) {
    const RefT<BodyProto> key(&proto);
    auto it = records.find(key);
    if (it == records.end()) it = records.emplace(key, makeStats(proto)).first;
    return it->second;
}

} // namespace GeoStats

GeoStats::CumulatedStats getGeoStats(const std::vector<RefT<Ko::Kest::Object>>& objects) {
    GeoStats::Collector collector;
    for (const auto& obj : objects) collector.add(obj);
    std::vector<GeoStats::Stats> list;
    list.reserve(collector.records.size());
    for (const auto& [proto, stats] : collector.records) list.push_back(stats);
    return GeoStats::CumulatedStats(std::move(list));
}

namespace {

/// One block of the text: the sums over every vertex type.
std::string countsText(const GeoStats::Counts& c) {
    // Slot 0 takes the vertices and slot k + 1 the primitives of kind k, which is the order of the
    // placeholders in the text. The array has room for three kinds.
    std::uint64_t sums[4] = {};
    for (std::size_t t = 0; t < c.vertices.size(); ++t) {
        sums[0] += c.vertices[t];
        for (std::size_t k = 0; k < c.prims.size(); ++k) sums[k + 1] += c.prims[k][t];
    }
    return compose(getLocText(_GeoStats_1_Vtcs_2_Points_3_Lines_4_Tris), sums[0], sums[1], sums[2], sums[3]);
}

} // namespace

// Writes three blocks, each a heading with a number followed by the counts: the prototypes once
// each, then weighted by their bodies, then by their visible bodies.
std::string getGeoStatsText(const std::vector<RefT<Ko::Kest::Object>>& objects) {
    const GeoStats::CumulatedStats stats = getGeoStats(objects);
    std::string text = compose(getLocText(_GeoStatsCumulated_1_BodyProtos), stats.protos.size());
    text += countsText(stats.total.counts);
    text += compose(getLocText(_GeoStatsCumulatedUsedIn_1_Bodies), stats.total.numBodies);
    text += countsText(stats.usedIn);
    text += compose(getLocText(_GeoStatsCumulatedVisibleIn_1_Bodies), stats.total.numVisibleBodies);
    text += countsText(stats.visibleIn);
    return text;
}

} // namespace Ko::Tesu::Kest
