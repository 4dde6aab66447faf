// Geometry statistics of a selection of model objects: how many prototypes
// it shows, how much geometry they hold, and how often that geometry is
// used by bodies and by visible bodies.
#pragma once

#include <koKest/Object.h>
#include <koTesuKest/geometry/BodyProto.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {

class Body;
class Object;
class Project;

extern const char* const _GeoStatsCumulated_1_BodyProtos;
extern const char* const _GeoStats_1_Vtcs_2_Points_3_Lines_4_Tris;
extern const char* const _GeoStatsCumulatedUsedIn_1_Bodies;
extern const char* const _GeoStatsCumulatedVisibleIn_1_Bodies;

namespace GeoStats {

/// Geometry numbers of one prototype or of a sum of prototypes.
struct Counts {
    /// Vertices per vertex type.
    std::array<std::uint64_t, 8> vertices{};
    /// Primitives per kind (points, lines, triangles) and vertex type.
    std::array<std::array<std::uint64_t, 8>, 3> prims{};

    /// Adds `other` times `factor`, number by number.
    void add(const Counts& other, std::uint64_t factor = 1);
};

/// The record of one prototype.
struct Stats {
    Counts counts;
    std::uint32_t numBodies = 0;        //!< counted bodies that show it
    std::uint32_t numVisibleBodies = 0; //!< ... of them visible
};

/// The result of a collection.
struct CumulatedStats {
    CumulatedStats() = default;
    /// Sums the records: each prototype once in `total`, once per body in
    /// `usedIn`, once per visible body in `visibleIn`.
    explicit CumulatedStats(std::vector<Stats>&& records);

    Stats total;
    Counts usedIn;
    Counts visibleIn;
    std::vector<Stats> protos;
};

/// The counts of a prototype; both body numbers 0. A trailing incomplete
/// primitive of an index buffer is not counted.
Stats makeStats(const BodyProto& proto);

/// The state of one collection: a record per prototype met and the bodies
/// counted so far (each body counts once however it is reached).
class Collector {
public:
    struct Less {
        template <class T>
        bool operator()(const RefT<T>& a, const RefT<T>& b) const {
            return a.get() < b.get();
        }
    };

    /// A body, prototype, scene object or project; anything else (or
    /// nothing) is ignored.
    void add(const RefT<Ko::Kest::Object>& obj);
    void addProject(Project& project);
    /// The object's bodies, then its child objects, depth first.
    void addObject(Object* object);
    /// Counts the body once for its prototype; a body without one is skipped.
    void addBody(Body* body);
    /// The prototype's record, made when first met.
    Stats& getStats(BodyProto& proto);

    std::map<RefT<BodyProto>, Stats, Less> records;
    std::set<RefT<Body>, Less> countedBodies;
};

} // namespace GeoStats

/// The statistics of the objects in `objects`, in list order.
GeoStats::CumulatedStats getGeoStats(const std::vector<RefT<Ko::Kest::Object>>& objects);
/// The statistics of `objects` as text: the number of prototypes, their
/// vertices, points, lines and triangles over all vertex types, then the
/// same numbers times the bodies that use them and times the visible ones.
std::string getGeoStatsText(const std::vector<RefT<Ko::Kest::Object>>& objects);

} // namespace Ko::Tesu::Kest
