/*
 * Records the bodies of a running simulation as frames and passes them in batches to a Writer,
 * which makes the USD layers. start() readies the recorder for a track, record() adds a frame to
 * it, swapBuffers() moves the recorded frames to writeFrames_ and write() hands those on. stop()
 * writes the batch already swapped and closes the track's layer; abandon() drops both. The writer
 * knows a body by its index, which a later body of the same prototype may take over.
 */
#include <koTesuSimTraceUSD/Exporter.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/LocText.h>

#include <utility>

namespace Ko::Tesu::Sim::Trace::USD {

namespace {

// The body's "visible" state. Body offers no const accessor of it; reading
// the value changes nothing.
bool isVisible(const Body& body) { return const_cast<Body&>(body).getStateVisible().getValue(); }

} // namespace

constinit const char* const _ExporterTitle = "[Ko::Tesu::Sim::Trace::USD::ExporterTitle]Ko::Tesu Sim. USD Trace";

Exporter::~Exporter() = default;

const char* Exporter::getName() const { return "TesuSimTraceUSD"; }

std::string Exporter::getTitle() const { return getLocText(_ExporterTitle); }

std::vector<std::string> Exporter::getFileExts() const { return {"usda"}; }

bool Exporter::canTracks() const { return true; }

RefT<Ko::Tesu::Sim::Trace::Exporter::Context> Exporter::open(const Ko::Tesu::Kest::Project& project) {
    return RefT<Ko::Tesu::Sim::Trace::Exporter::Context>(new Context(*this, project));
}

constinit const Ko::Kest::ClassInfo Exporter::Context::classInfo{&Ko::Tesu::Sim::Trace::Exporter::Context::classInfo,
                                                                 "TesuUSDTracer"};

void Exporter::Context::Recorder::resetTrack() {
    // Indexes start again at 1 in each track, as record() increments before use. The free stacks
    // are emptied along with it, or a body could get an index that this track never announced.
    lastIndex = 0;
    for (auto& [proto, stack] : freeIndexes) stack.clear();
    bodies.clear();
    hidden.clear();
    frames.clear();
    firstFrame = true;
}

Exporter::Context::Context(Exporter& exporter, const Ko::Tesu::Kest::Project& project)
    : Ko::Tesu::Sim::Trace::Exporter::Context(exporter), project_(project) {
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i)
        if (const RefT<Ko::Tesu::Kest::BodyProto> proto = project.bodyProtos.get(i)) bodyProtos_.insert(proto.get());
    for (const Ko::Tesu::Kest::BodyProto* proto : bodyProtos_) recorder_.freeIndexes[proto];
}

Exporter::Context::~Context() {
    // The writer first: it discards a trace layer that was not closed.
    writer_.reset();
}

const Ko::Kest::ClassInfo& Exporter::Context::getClassInfo() const { return classInfo; }

bool Exporter::Context::canStart() const { return !filePath.get().empty(); }

int Exporter::Context::start(const RefT<Ko::Tesu::Trace::Kest::ViewPos>&) {
    const std::string path = filePath.get();
    // Another path begins another export: the tracks count from 1 again, and the old writer ends
    // here, before write() makes the next one. With the same path the number goes on from where
    // stop() left it.
    if (path != path_) {
        track_ = path.empty() ? 0 : 1;
        // Swapping with an empty vector also gives back the memory, which the clear() in
        // resetTrack() need not do.
        for (auto& [proto, stack] : recorder_.freeIndexes) std::vector<std::uint32_t>().swap(stack);
        writer_.reset();
        path_ = path;
    }
    recorder_.resetTrack();
    return track_;
}

void Exporter::Context::freeIndex(const TrackedBody& body) {
    // The index goes back to its own prototype's stack, because the instance prim behind it
    // references that prototype's layer.
    recorder_.freeIndexes[body.proto].push_back(body.index);
    recorder_.hidden[body.index] = body.mat;
}

// Say A, B and C have the indexes 1, 2 and 3 and the project now lists A, C and D. At C the walk
// frees B's 2, and D is left as new: it takes 2 if it shares B's prototype, else 4. A body put in
// the middle of the list matches nothing, so the tracked bodies from there on are freed and come
// back as new ones, perhaps under other indexes.
void Exporter::Context::record(const Time& tSim, const Time& dtSimStep, const Time&,
                               const Ko::Tesu::Sim::Project& project) {
    Recorder& r = recorder_;
    Frame& frame = r.frames.emplace_back();
    frame.time = tSim;
    frame.stepTime = dtSimStep;
    frame.samples.reserve(r.bodies.size());

    // Bodies keep their index while they keep their relative order in the
    // list: both lists are walked once, side by side.
    std::vector<const Body*> newBodies;
    std::size_t cursor = 0;
    std::size_t kept = 0;
    for (const Body* body = project.getBodies().getFirst().get(); body != nullptr; body = body->getNext().get()) {
        if (body->getStateRole().getValue() < RoleProduct || !body->getProto()) continue;
        const void* key = body->getImgOrigKey();
        while (cursor < r.bodies.size() && r.bodies[cursor].key != key) freeIndex(r.bodies[cursor++]);
        if (cursor == r.bodies.size()) {
            newBodies.push_back(body);
            continue;
        }
        TrackedBody& tracked = r.bodies[cursor++];
        tracked.mat = body->getStateMat().getValue();
        frame.samples.push_back(BodySample{tracked.index, tracked.mat, isVisible(*body)});
        // The kept bodies move to the front of the same list; kept never passes cursor, so no
        // entry is overwritten before it was read.
        r.bodies[kept++] = tracked;
    }
    while (cursor < r.bodies.size()) freeIndex(r.bodies[cursor++]);
    r.bodies.resize(kept);

    // New bodies wait until the walk has freed the indexes of those that left, so that they can
    // take them over in this very frame.
    for (const Body* body : newBodies) {
        const Ko::Tesu::Kest::BodyProto* proto = body->getProto().get();
        // A prototype that the project did not list at open gets its stack
        // here.
        std::vector<std::uint32_t>& stack = r.freeIndexes[proto];
        std::uint32_t index;
        const Matrix4x4T<double>& mat = body->getStateMat().getValue();
        if (!stack.empty()) {
            index = stack.back();
            stack.pop_back();
            // Without this the frame would get a second, invisible sample for the same index after
            // the visible one below.
            r.hidden.erase(index);
        } else {
            index = ++r.lastIndex;
            frame.newBodies.push_back(NewBody{index, mat, r.firstFrame, body->getStateName().getValue(), proto});
        }
        frame.samples.push_back(BodySample{index, mat, isVisible(*body)});
        r.bodies.push_back(TrackedBody{body->getImgOrigKey(), index, mat, proto});
    }

    // A body that left gets one invisible sample at its last transform; the following frames need
    // none, as the writer's keys hold their value.
    for (const auto& [index, mat] : r.hidden) frame.samples.push_back(BodySample{index, mat, false});
    r.hidden.clear();
    r.firstFrame = false;
}

bool Exporter::Context::swapBuffers() {
    writeFrames_.clear();
    // The recorder goes on with the emptied list. write() has to take a batch before the next
    // swap, which clears what is left of it.
    std::swap(writeFrames_, recorder_.frames);
    return !writeFrames_.empty();
}

void Exporter::Context::write() {
    // Without a path there is nothing to write to: no folders appear in the
    // working directory.
    if (path_.empty()) return;
    // Made before the check for frames, as the writer's constructor puts out the prototype and
    // materials layers: they appear even if the batch is empty.
    if (!writer_) writer_ = std::make_unique<Writer>(path_, project_);
    if (writeFrames_.empty()) return;
    // Moved out first, so that a batch whose writing throws is not written a second time by the
    // next call.
    std::vector<Frame> frames = std::move(writeFrames_);
    writeFrames_.clear();
    writer_->write(track_, frames);
}

void Exporter::Context::stop() {
    if (!writer_) return;
    write();
    // A stop that ends no track ends the export: the main layer is saved
    // whole.
    if (writer_->isTraceOpen())
        writer_->closeTrace();
    else
        writer_->commitMain();
    ++track_;
}

// Layers of tracks closed earlier stay, and the main layer is saved for them. track_ is not
// advanced, so the next start() on this path uses the number again.
void Exporter::Context::abandon() {
    if (!writer_) return;
    writeFrames_.clear();
    writer_->discardTrace();
    writer_->commitMain();
}

} // namespace Ko::Tesu::Sim::Trace::USD
