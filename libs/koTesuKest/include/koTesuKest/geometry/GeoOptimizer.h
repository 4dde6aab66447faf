// Geometry optimisation: the triangle lists of body prototypes simplified to
// a share of their indices and compacted for vertex fetch, one job per
// prototype on a bounded pool of worker threads.
#pragma once

#include <koTesuKest/geometry/GeoBuilder.h>

#include <cstddef>
#include <map>
#include <vector>

namespace Ko {
class Progress;
}
namespace Ko::Kest {
class Object;
}

namespace Ko::Tesu::Kest {

/// The job of one prototype. Made on the caller's thread (which opens the
/// prototype's geometry and keeps its vertices), run on a worker, applied
/// and ended on the caller's thread. Point and line lists are carried over
/// unchanged. A job ended without being applied stores the prototype's
/// previous geometry again, so it never loses triangles.
class GeoOptimizer {
public:
    /// One simplified triangle list: its graphics state, the vertices it
    /// uses (whole vertices of the type's size) and its indices into them.
    struct Result {
        RefT<GState> gState;
        std::vector<float> vertices;
        std::vector<unsigned> indices;
    };
    using Results = std::map<Vertex::Type, std::vector<Result>>;

    /// ErrorClassLocked when the prototype's geometry is open elsewhere.
    /// `ratio` is the share of indices to keep (NaN and values at or below
    /// 0 keep none, values above 1 keep all).
    GeoOptimizer(BodyProto& proto, float ratio);
    /// Ends the job (see end()) and lets no error out.
    ~GeoOptimizer();
    GeoOptimizer(const GeoOptimizer&) = delete;
    GeoOptimizer& operator=(const GeoOptimizer&) = delete;

    /// Simplifies every triangle list; touches nothing but the job. A list
    /// with an index beyond its vertices is kept as it is.
    void run();
    /// Rebuilds the triangle lists from the results (caller's thread).
    void apply();
    /// Stores the geometry in the prototype: the simplified lists after
    /// apply(), else the previous ones. Once; errors of the prototype's
    /// change handlers reach the caller.
    void end();

    const Results& getResults() const { return results_; }
    float getRatio() const { return ratio_; }

private:
    struct Source {
        Vertex::Type type;
        RefT<GState> gState;
        BufferT<unsigned> indices;
    };

    GeoManager manager_;
    float ratio_;
    Results results_;
    /// The prototype's triangle lists in map order.
    std::vector<Source> sources_;
    /// Sources that run() left as they are.
    std::vector<std::size_t> kept_;
    bool applied_ = false;
    bool ended_ = false;
};

} // namespace Ko::Tesu::Kest

/// Simplifies the triangle lists of the body prototypes in `protos` to
/// `ratio` of their indices. Prototypes whose geometry is open elsewhere (or
/// that occur twice) are skipped with a line on the standard error stream;
/// elements that are no prototypes are skipped. Progress reaches i / N after
/// the i-th job was applied. An error inside a job or a Ko::Abort from the
/// progress leaves the call; prototypes not yet applied keep their geometry.
void optimizeGeometry(const std::vector<Ko::RefT<Ko::Kest::Object>>& protos, float ratio, Ko::Progress& progress);
