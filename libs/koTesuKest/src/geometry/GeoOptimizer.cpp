#include <koTesuKest/geometry/GeoOptimizer.h>

#include "geometry/TaskPool.h"

#include <koUtil/Progress.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace Ko::Tesu::Kest {

GeoOptimizer::GeoOptimizer(BodyProto& proto, float ratio) : manager_(proto, true, proto.uuidGeo.get()), ratio_(ratio) {
    // The manager's end replaces all three kinds of lists: points and lines
    // come along unchanged (they index the kept vertices at the front).
    for (unsigned k : {unsigned(BodyProto::Points), unsigned(BodyProto::Lines)})
        for (const auto& [type, byState] : proto.getIndexBuffers(k))
            for (const auto& [state, buffer] : byState)
                manager_.getIndices(k)[type][state] = buffer ? buffer.get() : std::vector<unsigned>();
    for (const auto& [type, byState] : proto.getTriIndexBuffers())
        for (const auto& [state, buffer] : byState) sources_.push_back({type, state, buffer});
}

GeoOptimizer::~GeoOptimizer() {
    try {
        end();
    } catch (...) {
        // Nowhere to report from here: callers that need the error call end().
    }
}

namespace {

// The index count to aim at: `ratio` of n, within [0, n3] (n3: the whole
// triangles of the list). Never converts NaN or an out-of-range float.
std::size_t targetCount(std::size_t n, std::size_t n3, float ratio) {
    if (!(ratio > 0.0f)) return 0;
    const float t = float(n) * ratio;
    if (!(t < float(n3))) return n3;
    return std::size_t(t);
}

} // namespace

void GeoOptimizer::run() {
    results_.clear();
    kept_.clear();
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const Source& src = sources_[i];
        const std::size_t s = Vertex::getSize(src.type);
        const std::vector<float>& V = manager_.getVertices(src.type);
        const std::size_t v = V.size() / s;
        std::vector<Result>& list = results_[src.type];
        if (!src.indices) continue;
        const std::vector<unsigned>& idx = src.indices.get();
        const std::size_t n = idx.size();
        // The simplifier takes whole triangles only: a trailing incomplete
        // one is dropped with the rest of the list's simplification.
        const std::size_t n3 = n - n % 3;
        const std::size_t target = targetCount(n, n3, ratio_);
        if (target < 3) continue;
        if (std::any_of(idx.begin(), idx.begin() + std::ptrdiff_t(n3), [v](unsigned k) { return k >= v; })) {
            kept_.push_back(i);
            continue;
        }
        Result r;
        r.gState = src.gState;
        // The simplifier may write up to the full index count.
        r.indices.resize(n3);
        float error = 0;
        const std::size_t m = meshopt_simplify(r.indices.data(), idx.data(), n3, V.data(), v, s * sizeof(float), target,
                                               0.01f, 0, &error);
        r.indices.resize(m);
        r.vertices.resize(std::min(m, v) * s);
        const std::size_t used =
            meshopt_optimizeVertexFetch(r.vertices.data(), r.indices.data(), m, V.data(), v, s * sizeof(float));
        r.vertices.resize(used * s);
        list.push_back(std::move(r));
    }
}

void GeoOptimizer::apply() {
    for (auto& [type, list] : results_) {
        const std::size_t s = Vertex::getSize(type);
        for (const Result& r : list) {
            if (r.indices.empty()) continue;
            std::vector<unsigned>& dst = manager_.getTriIndices()[type][r.gState];
            dst.reserve(dst.size() + r.indices.size());
            for (unsigned k : r.indices)
                dst.push_back(manager_.addVertex(type, r.vertices.data() + std::size_t(k) * s));
        }
    }
    for (std::size_t i : kept_) {
        const Source& src = sources_[i];
        std::vector<unsigned>& dst = manager_.getTriIndices()[src.type][src.gState];
        dst.insert(dst.end(), src.indices.get().begin(), src.indices.get().end());
    }
    applied_ = true;
}

void GeoOptimizer::end() {
    if (ended_) return;
    ended_ = true;
    if (!applied_) {
        // The previous triangle lists over the untouched vertex arrays: the
        // prototype keeps its geometry.
        for (const Source& src : sources_)
            manager_.getTriIndices()[src.type][src.gState] = src.indices ? src.indices.get() : std::vector<unsigned>();
    }
    results_.clear();
    manager_.commit();
}

} // namespace Ko::Tesu::Kest

void optimizeGeometry(const std::vector<Ko::RefT<Ko::Kest::Object>>& protos, float ratio, Ko::Progress& progress) {
    using Ko::Tesu::Kest::BodyProto;
    using Ko::Tesu::Kest::GeoOptimizer;
    using Ko::Tesu::Kest::detail::TaskPool;
    if (protos.empty()) return;

    struct Job {
        std::unique_ptr<GeoOptimizer> optimizer;
        std::future<void> done;
    };
    // Declared before the pool, so the pool has stopped its workers before
    // any job ends: jobs end on this thread only.
    std::vector<Job> jobs;
    jobs.reserve(protos.size());
    TaskPool pool(TaskPool::threadsFor(protos.size()));

    for (const Ko::RefT<Ko::Kest::Object>& obj : protos) {
        auto* proto = dynamic_cast<BodyProto*>(obj.get());
        if (!proto) continue;
        try {
            auto optimizer = std::make_unique<GeoOptimizer>(*proto, ratio);
            GeoOptimizer* o = optimizer.get();
            std::future<void> done = pool.submit([o] { o->run(); });
            jobs.push_back({std::move(optimizer), std::move(done)});
        } catch (...) {
            std::cerr << "Locked body proto used" << std::endl;
        }
    }

    const double total = double(protos.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].done.get();
        jobs[i].optimizer->apply();
        progress.update(double(i + 1) / total);
    }
    for (Job& job : jobs) job.optimizer->end();
}
