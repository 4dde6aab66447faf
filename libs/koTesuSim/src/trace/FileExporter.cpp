#include <koTesuSim/trace/FileExporter.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/trace/Frame.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/Binary.h>
#include <koUtil/Check.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>

#include <ios>
#include <utility>

namespace Ko::Tesu::Sim::Trace {

namespace {

unsigned versionMajor(Version v) { return std::uint32_t(v) >> 24; }
unsigned versionMinor(Version v) { return std::uint32_t(v) & 0xFFFFFF; }

/// The tSim that starts the frame record at `offset` of `frames`; the
/// offset of the next record is returned through `next`.
Ko::Time frameTime(const std::vector<unsigned char>& frames, std::uint64_t offset, std::uint64_t& next) {
    std::uint64_t size = 0;
    const std::uint64_t body = Ko::Binary::decode(frames, offset, size);
    if (size > frames.size() - body) Ko::Binary::detail::throwDecode(offset);
    next = body + size;
    return frameStartTime(frames, body, next);
}

/// Runs `step` on the trace file at `path`: a failed write or seek of its
/// stream leaves as Ko::ErrorSaveFile for `path` with the system's reason,
/// not as the stream's own text, which names neither.
template <class Step>
void onTraceFile(const std::string& path, Step&& step) {
    try {
        step();
    } catch (const std::ios_base::failure&) {
        // errno is still that of the failed call: nothing since has asked
        // the system (the writer's clean-up keeps it).
        throw Ko::ErrorSaveFile(path, Ko::CheckErrNo);
    }
}

KestObjMap bodyProtoIds(const Ko::Tesu::Kest::Project& project) {
    KestObjMap map;
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i)
        if (const RefT<Ko::Tesu::Kest::BodyProto> proto = project.bodyProtos.get(i)) map.insert(proto.get());
    return map;
}

} // namespace

constinit const Ko::Kest::ClassInfo FileExporter::Context::classInfo{&Exporter::Context::classInfo, "FileTracer"};
constinit const char* const FileExporter::Context::FieldFlags = "flags";

FileExporter::Context::Context(FileExporter& exporter, const Ko::Tesu::Kest::Project& project)
    : Exporter::Context(exporter),
      flags(*this, FieldFlags, 0, 1),
      project_(project),
      objMap_(bodyProtoIds(project)),
      encoder_(exporter.getVersion(), objMap_) {}

FileExporter::Context::~Context() = default;

const Ko::Kest::ClassInfo& FileExporter::Context::getClassInfo() const { return classInfo; }

bool FileExporter::Context::canStart() const { return !filePath.get().empty() && (flags.get() & 0xFF) != 0; }

int FileExporter::Context::start(const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos) {
    const std::string path = filePath.get();
    if (path != outPath_) {
        track_ = path.empty() ? 0 : 1;
        writer_.reset();
    }
    outPath_ = path;
    encoderFlags_ = static_cast<unsigned>(flags.get());
    viewPos_ = viewPos ? RefT<Ko::Tesu::Trace::Kest::ViewPos>(new Ko::Tesu::Trace::Kest::ViewPos(*viewPos))
                       : RefT<Ko::Tesu::Trace::Kest::ViewPos>();
    encoder_.reset();
    return track_;
}

void FileExporter::Context::record(const Ko::Time& tSim, const Ko::Time& dtSimStep, const Ko::Time& tLate,
                                   const Ko::Tesu::Sim::Project& project) {
    encoder_.encode(tSim, dtSimStep, tLate, project, encoderFlags_);
}

bool FileExporter::Context::swapBuffers() {
    writeBuffer_.clear();
    writeBuffer_.swap(encoder_.getBuffer());
    return !writeBuffer_.empty();
}

void FileExporter::Context::write() {
    onTraceFile(outPath_, [this] { writeOnFile(); });
}

void FileExporter::Context::writeOnFile() {
    if (!writer_) {
        // The annotation file beside the trace is checked before the trace
        // is begun: a folder or a FIFO in its place refuses the run, not its
        // last step, which would leave a new trace beside old annotations.
        const std::string annotationPath = outPath_ + ".a";
        if (!Ko::canSaveOver(annotationPath)) throw Ko::ErrorSaveFile(annotationPath, Ko::CheckErrNo);
        writer_ = std::make_unique<FileWriter>(
            outPath_, getExporter().getVersion(), true, std::string(), project_, objMap_,
            placeAtCommit_ ? FileWriter::Placing::AtCommit : FileWriter::Placing::AfterGeometry);
    }
    if (writeBuffer_.empty()) return;
    // The batch is taken out, whatever happens; the buffer keeps its
    // capacity for the next exchange.
    try {
        std::uint64_t next = 0;
        const Ko::Time first = frameTime(writeBuffer_, 0, next);
        Ko::Time last = first;
        while (next < writeBuffer_.size()) last = frameTime(writeBuffer_, next, next);
        writer_->writeFrames(writeBuffer_, first, last, viewPos_);
    } catch (...) {
        writeBuffer_.clear();
        throw;
    }
    writeBuffer_.clear();
    viewPos_.reset();
}

void FileExporter::Context::stop() {
    if (!writer_) return;
    onTraceFile(outPath_, [this] {
        writeOnFile();
        if (writer_->isTrackOpen()) writer_->closeTrack();
    });
    ++track_;
}

void FileExporter::Context::commit(const RefT<Ko::Tesu::Trace::Kest::Project>& annotations) {
    KO_CHECK(placeAtCommit_);
    if (outPath_.empty()) return;
    onTraceFile(outPath_, [&] {
        writeOnFile();
        writer_->commit(annotations);
    });
    // The file is in place: closing it is all that is left.
    writer_.reset();
}

void FileExporter::Context::discard() noexcept {
    KO_CHECK(placeAtCommit_);
    // The writer's end swallows the errors of its stream and removes the
    // temporary that never took the file's place.
    writer_.reset();
}

FileExporter::FileExporter(Version version)
    : version_(version), name_(Ko::compose("TesuSimTrace V%1.%2", versionMajor(version), versionMinor(version))) {}

FileExporter::~FileExporter() = default;

std::string FileExporter::getTitle() const {
    return Ko::compose(Ko::getLocText(_TraceFileExporterTitleV_1_2), versionMajor(version_), versionMinor(version_));
}

std::vector<std::string> FileExporter::getFileExts() const { return {"tesu.trace"}; }

RefT<Exporter::Context> FileExporter::open(const Ko::Tesu::Kest::Project& project) {
    return RefT<Exporter::Context>(new Context(*this, project));
}

} // namespace Ko::Tesu::Sim::Trace
