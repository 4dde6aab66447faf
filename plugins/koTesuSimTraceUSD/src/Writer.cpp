#include <koTesuSimTraceUSD/Writer.h>

#include "LayerFile.h"

#include <koTesuSim/trace/Exporter.h>
#include <koUSDA/NameBuilder.h>
#include <koUSDA/Text.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace Ko::Tesu::Sim::Trace::USD {

namespace {

namespace UsdText = Ko::USD::A;

// The trace layer is handed to the file in pieces of about this size.
constexpr std::size_t traceChunk = std::size_t(1) << 20;

std::string fileNameOf(const std::string& path) {
    std::string dir;
    std::string name;
    splitFilePath(path.c_str(), dir, name);
    return name;
}

// The user's file name ends up in asset paths: bytes that no USD string may
// hold are refused ("@" and "@@@" are quoted by appendAssetPath).
bool isWritableAssetName(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// Whether the file name `name` fits the names of the folder `dir` (empty:
// the current one). A limit that cannot be read limits nothing: the save
// reports what the folder refuses.
bool fitsFolder(const std::string& dir, const std::string& name) {
    const int savedErrNo = errno;
    const long max = ::pathconf(getLocFilePath(dir.empty() ? std::string(".") : dir).c_str(), _PC_NAME_MAX);
    errno = savedErrNo;
    return max <= 0 || name.size() <= static_cast<unsigned long>(max);
}

// Whether `text` is a track number as the trace layers' names write it:
// decimal digits without a leading zero.
bool isTrackNumber(std::string_view text) {
    if (text.empty() || text.front() == '0') return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Removes the files of `dir` named `start` + a middle + ".usda" that `keep`
// does not hold and whose middle `isLayer` takes for one of the export's
// own (given the middle and the whole name); a failure leaves the file.
void removeLayers(const std::string& dir, std::string_view start, const std::set<std::string>& keep,
                  const std::function<bool(std::string_view, const std::string&)>& isLayer) {
    const std::string_view end = ".usda";
    for (Dir listing(getLocFilePath(dir));;) {
        const std::string entry = listing.getNext();
        if (entry.empty()) break;
        if (keep.count(entry) != 0 || entry.size() <= start.size() + end.size() || !entry.starts_with(start) ||
            !endsWith(entry, end))
            continue;
        if (!isLayer(std::string_view(entry).substr(start.size(), entry.size() - start.size() - end.size()), entry))
            continue;
        const std::string path = getLocFilePath(catFilePaths(dir, entry));
        if (fileTest(path.c_str(), FileTest::IsRegular)) unlinkFile(path.c_str());
    }
}

void makeFolder(const std::string& mainPath, const std::string& dir) {
    if (mkDir(dir.c_str(), 0777)) return;
    const int errNo = errno;
    if (errNo == EEXIST && fileTest(dir.c_str(), FileTest::IsDir)) return;
    throw ErrorSaveFile(mainPath, compose(getLocText(Ko::Tesu::Sim::_ErrorTraceMkDir_1_2), dir,
                                          std::error_code(errNo, std::generic_category()).message()));
}

using Translation = std::array<double, 3>;
using Rotation = std::array<double, 4>;

Translation translationOf(const Matrix4x4T<double>& m) {
    const double h = m(3, 3);
    return {m(0, 3) / h, m(1, 3) / h, m(2, 3) / h};
}

Rotation rotationOf(const Matrix4x4T<double>& m) {
    const QuaternionT<double> q = Writer::toQuaternion(m);
    return {q.w, q.x, q.y, q.z};
}

using WholeMatrix = std::array<double, 16>;

// Far above what single-precision rotations in a trace stray from
// orthonormal (about 1e-7), far below a scale anyone could see.
constexpr double rotationTolerance = 1e-5;

// Whether the upper-left 3×3 of `m` is a rotation: orthonormal columns
// that keep their handedness. A matrix that holds a value that is not a
// number counts as one, as its orientation says no less than a matrix.
bool isRotation(const Matrix4x4T<double>& m) {
    for (unsigned a = 0; a < 3; ++a)
        for (unsigned b = a; b < 3; ++b) {
            const double dot = m(0, a) * m(0, b) + m(1, a) * m(1, b) + m(2, a) * m(2, b);
            if (std::fabs(dot - (a == b ? 1.0 : 0.0)) > rotationTolerance) return false;
        }
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                       m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                       m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    return !(det < 0);
}

// The transform that a sample's translation and orientation stand for, as
// readers compose them (the orientation normalised).
WholeMatrix matrixOfRigid(const Writer::Sample& sample) {
    auto [w, x, y, z] = sample.rotation;
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    if (n > 0) {
        w /= n;
        x /= n;
        y /= n;
        z /= n;
    }
    const Translation& t = sample.translation;
    // The rows of the rotation, then the translation as the last column.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    WholeMatrix m = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (unsigned row = 0; row < 3; ++row) {
        for (unsigned col = 0; col < 3; ++col) m[4 * row + col] = r[row][col];
        m[4 * row + 3] = t[row];
    }
    return m;
}

template <std::size_t N>
bool sameValue(const std::array<double, N>& a, const std::array<double, N>& b) {
    for (std::size_t i = 0; i < N; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

template <std::size_t N>
char* writeValue(char* out, const std::array<double, N>& value) {
    if constexpr (N == 3)
        return UsdText::writeVec3(out, value[0], value[1], value[2]);
    else
        return UsdText::writeQuat(out, value[0], value[1], value[2], value[3]);
}

// The key lines of one timeSamples block: "    <time code>: <value>",
// separated by ",". Each line goes into the text in one piece.
class KeyLines {
public:
    explicit KeyLines(std::string& out) : out_(out) {}
    KeyLines(const KeyLines&) = delete;
    KeyLines& operator=(const KeyLines&) = delete;

    /// Ends the last key's line.
    void end() { out_ += '\n'; }

    template <std::size_t N>
    void key(const Time& time, const std::array<double, N>& value) {
        char line[lineSize];
        if constexpr (N == 16) {
            // A matrix is longer than a line's buffer: its text goes on after it.
            put(line, start(line, time));
            double m[16];
            std::copy(value.begin(), value.end(), m);
            UsdText::appendMatrix(out_, m);
        } else {
            put(line, writeValue(start(line, time), value));
        }
    }

    void key(const Time& time, const char* token) {
        char line[lineSize];
        char* p = start(line, time);
        const std::size_t n = std::strlen(token);
        std::memcpy(p, token, n);
        put(line, p + n);
    }

private:
    // By its length: the string's append of a pointer pair goes through its
    // general replace, which costs more than the line's text.
    void put(const char* line, const char* end) { out_.append(line, static_cast<std::size_t>(end - line)); }

    // The separator, the indent, the time code and ": ", then the value.
    static constexpr std::size_t lineSize = 2 + 4 + 20 + 2 + UsdText::TupleTextSize;

    char* start(char* line, const Time& time) {
        char* p = line;
        if (!first_) {
            *p++ = ',';
            *p++ = '\n';
        }
        first_ = false;
        std::memcpy(p, "    ", 4);
        p = UsdText::writeTimeCode(p + 4, time);
        *p++ = ':';
        *p++ = ' ';
        return p;
    }

    std::string& out_;
    bool first_ = true;
};

// Keys of a value that holds between changes: a change after a rest gets a
// key at the end of the rest (one step before it), so that readers do not
// interpolate across the whole rest.
// `valueOf` gives the value of the k-th sample.
template <std::size_t N, class ValueOf>
void appendHeldKeys(std::string& out, const std::vector<Writer::Sample>& samples, const ValueOf& valueOf) {
    KeyLines keys(out);
    Time lastTime = samples.front().time;
    std::array<double, N> last = valueOf(0);
    keys.key(lastTime, last);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const Writer::Sample& sample = samples[k];
        const std::array<double, N>& value = valueOf(k);
        if (sameValue(value, last)) continue;
        const Time hold = sample.time - sample.stepTime;
        if (lastTime < hold) keys.key(hold, last);
        keys.key(sample.time, value);
        lastTime = sample.time;
        last = value;
    }
    keys.end();
}

const char* visibilityToken(bool visible) { return visible ? "\"inherited\"" : "\"invisible\""; }

} // namespace

Writer::Writer(const std::string& path, const Ko::Tesu::Kest::Project& project)
    : path_(path), protoFileFmt_("BodyProto%1.usda"), staleTemps_(path), bodyNames_("Body") {
    std::string name;
    splitFilePath(path_.c_str(), dir_, name);
    if (!isWritableAssetName(name)) throw ErrorSaveFile(path_);
    // A main layer whose data folder or first trace layer is a name too
    // long for its folder would fail only once the prototypes and the main
    // layer were written.
    dataDirName_ = name + ".data";
    for (const std::string& needed : {dataDirName_, fileNameOf(fileNameReplaceExt(path_, ".trace-1.usda"))})
        if (!fitsFolder(dir_, needed))
            throw ErrorSaveFile(path_, std::error_code(ENAMETOOLONG, std::generic_category()).message());
    if (!lock_.lock(path_)) throw ErrorSaveFile(path_, CheckErrNo);
    // An earlier export's main layer stays until this export's first trace
    // layer is in place; only whether it can be replaced is checked now,
    // before anything is written, so that a name that holds a folder or a
    // FIFO refuses the export with no prototypes left behind.
    const bool replacing = fileTest(path_.c_str(), FileTest::Exists);
    if (replacing) {
        AtomicFile probe;
        if (!probe.open(getLocFilePath(path_), staleTemps_)) throw ErrorOpenFile(path_, CheckErrNo);
    }
    const std::string dataDir = catFilePaths(dir_, dataDirName_);
    makeFolder(path_, dataDir);
    const std::string materialsDir = catFilePaths(dataDir, std::string("Materials"));
    makeFolder(path_, materialsDir);
    {
        // The PNG writer reports texture errors here and goes on; the first
        // one fails the export once every layer is written, so that the user
        // learns which file could not be written and why.
        Log log;
        ErrorManager errors(log);
        std::optional<ErrorSaveFile> textureError;
        errors.sigAdd.connect([&](const ErrorManager::SigAddData& data) {
            if (textureError) return;
            if (const auto* saveError = dynamic_cast<const ErrorSaveFile*>(&data.error))
                textureError = *saveError;
            else
                textureError = ErrorSaveFile(path_, data.error.getFullText());
        });
        Progress progress;
        ProtoWriter protos(dataDir, materialsDir, protoFileFmt_, errors, progress);
        protoNames_ = protos.writeAll(project);
        if (textureError) throw *textureError;
    }
    UsdText::appendHeader(mainText_);
    committedMainSize_ = mainText_.size();
    if (!replacing) saveMain();
}

Writer::~Writer() {
    // What the committed trace layers need of the main layer is saved
    // still; a failure leaves the main layer that is there, which names no
    // body of a layer that is not on disk either.
    try {
        commitMain();
    } catch (...) {}
}

void Writer::saveMain() {
    saveLayer(path_, std::string_view(mainText_).substr(0, committedMainSize_), staleTemps_);
    savedMainSize_ = committedMainSize_;
    if (!staleLayersRemoved_ && layersCommitted_ > 0) {
        // The first save after a trace layer replaces an earlier export's
        // main layer; the files it leaves beside it are this export's from
        // then on.
        staleLayersRemoved_ = true;
        removeStaleLayers();
    }
}

void Writer::commitMain() {
    // Before the first trace layer an earlier export's main layer stays.
    if (savedMainSize_ != committedMainSize_ && (layersCommitted_ != 0 || savedMainSize_ != NotSaved)) saveMain();
    // The export's files are whole: another export may go on with them. A
    // failed save keeps the lock for the retry at the writer's end.
    lock_.unlock();
}

void Writer::write(int track, std::vector<Frame>& frames) {
    if (frames.empty()) return;
    if (!traceOpen_) {
        // Going on after the export's end: no other export may have begun.
        if (!lock_.isLocked() && !lock_.lock(path_)) throw ErrorSaveFile(path_, CheckErrNo);
        tracePath_ = fileNameReplaceExt(path_, (".trace-" + uintToStr(unsigned(track)) + ".usda").c_str());
        if (!traceFile_.open(getLocFilePath(tracePath_), staleTemps_)) throw ErrorOpenFile(tracePath_, CheckErrNo);
        traceOpen_ = true;
        tracksWritten_.insert(unsigned(track));
        startTime_ = frames.front().time;
    }
    for (Frame& frame : frames) {
        endTime_ = frame.time;
        for (NewBody& body : frame.newBodies) {
            const auto proto = protoNames_.find(body.proto);
            const std::string protoName = proto == protoNames_.end() ? std::string() : proto->second;
            if (bodies_.size() <= body.index) bodies_.resize(std::size_t(body.index) + 1);
            BodyEntry& entry = bodies_[body.index];
            entry.name = bodyNames_.make(body.name);
            entry.mat = body.mat;
            entry.fromFirstFrame = body.fromFirstFrame;
            entry.inTrack = true;
            appendInstance(entry, compose(protoFileFmt_.c_str(), protoName));
        }
    }
    // Samples change nothing but their own body's entry, so they may be
    // taken body by body: when every frame lists the same indexes in the
    // same order (the context keeps its bodies' order), the appends to one
    // body's samples follow each other instead of visiting every body once
    // per frame.
    const std::vector<BodySample>& firstSamples = frames.front().samples;
    bool sameOrder = true;
    for (std::size_t f = 1; f < frames.size() && sameOrder; ++f) {
        const std::vector<BodySample>& samples = frames[f].samples;
        sameOrder = samples.size() == firstSamples.size();
        for (std::size_t k = 0; k < samples.size() && sameOrder; ++k)
            sameOrder = samples[k].index == firstSamples[k].index;
    }
    if (sameOrder) {
        for (std::size_t k = 0; k < firstSamples.size(); ++k)
            for (const Frame& frame : frames) storeSample(frame, frame.samples[k]);
    } else {
        for (const Frame& frame : frames)
            for (const BodySample& sample : frame.samples) storeSample(frame, sample);
    }
}

void Writer::storeSample(const Frame& frame, const BodySample& sample) {
    // Every sample's index was announced before; an unannounced one still
    // gets an entry (without a prim) rather than a bad access.
    if (bodies_.size() <= sample.index) bodies_.resize(std::size_t(sample.index) + 1);
    BodyEntry& entry = bodies_[sample.index];
    // The entry's own copy of the last sample's state: the samples' memory
    // is touched only to append.
    bool changed = entry.samples.empty() || entry.lastVisible != sample.visible;
    for (int i = 0; i < 16 && !changed; ++i) changed = !(entry.lastMat.m[i] == sample.mat.m[i]);
    if (!changed) return;
    if (!isRotation(sample.mat)) entry.deformed.emplace_back(entry.samples.size(), sample.mat);
    entry.samples.push_back(
        Sample{frame.time, frame.stepTime, translationOf(sample.mat), rotationOf(sample.mat), sample.visible});
    entry.lastMat = sample.mat;
    entry.lastVisible = sample.visible;
}

void Writer::appendInstance(const BodyEntry& entry, const std::string& protoFile) {
    std::string& out = mainText_;
    out += "\ndef Xform \"" + entry.name + "\" (\n  instanceable = true\n  references = ";
    UsdText::appendAssetPath(out, "./" + dataDirName_ + "/" + protoFile);
    out += "</BodyProto>\n)\n{\n";
    if (!entry.fromFirstFrame) out += "  token visibility = \"invisible\"\n";
    out += "  matrix4d xformOp:transform = ";
    UsdText::appendMatrix(out, entry.mat.m);
    out += "\n  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n}\n";
}

void Writer::closeTrace() {
    if (!traceOpen_) return;
    traceOpen_ = false;
    std::string text;
    text.reserve(2 * traceChunk);
    UsdText::appendHeaderStart(text);
    text += "  timeCodesPerSecond = 1000\n  startTimeCode = ";
    UsdText::appendTimeCode(text, startTime_);
    text += "\n  endTimeCode = ";
    UsdText::appendTimeCode(text, endTime_);
    text += "\n)\n";
    bool ok = true;
    for (const BodyEntry& entry : bodies_) {
        if (entry.name.empty()) continue;
        writeOverride(text, entry);
        if (text.size() >= traceChunk) {
            ok = traceFile_.write(text.data(), text.size());
            text.clear();
            if (!ok) break;
        }
    }
    endTrackOfBodies();
    if (!ok || !traceFile_.write(text.data(), text.size()) || !traceFile_.commit())
        throw ErrorSaveFile(tracePath_, CheckErrNo);
    // The instances of this layer's bodies are the end of the main layer's
    // text: it now needs all of it. Saving it after each layer would write
    // the square of the tracks' prims; after the 1st, 2nd, 4th, 8th ...
    // layer it writes at most twice the last text (commitMain saves the
    // rest at the end).
    committedMainSize_ = mainText_.size();
    if (++layersCommitted_ == nextMainSave_) {
        nextMainSave_ *= 2;
        saveMain();
    }
}

void Writer::endTrackOfBodies() {
    for (BodyEntry& entry : bodies_) {
        entry.samples.clear();
        entry.deformed.clear();
        entry.inTrack = false;
    }
}

void Writer::discardTrace() {
    if (!traceOpen_) return;
    traceOpen_ = false;
    traceFile_.discard();
    endTrackOfBodies();
}

void Writer::removeStaleLayers() const {
    // Trace layers: the file name of P with ".trace-<track>.usda" for its
    // extension, the track in decimal; those of this writer's tracks stay.
    const auto traceName = [&](std::string_view track) {
        return fileNameOf(fileNameReplaceExt(path_, (".trace-" + std::string(track) + ".usda").c_str()));
    };
    std::set<std::string> keep;
    for (const unsigned track : tracksWritten_) keep.insert(traceName(uintToStr(track)));
    removeLayers(dir_.empty() ? std::string(".") : dir_, fileNameOf(fileNameReplaceExt(path_, ".trace-")), keep,
                 [&](std::string_view track, const std::string& entry) {
                     return isTrackNumber(track) && traceName(track) == entry;
                 });

    // Prototype layers: "BodyProto<name>.usda" with a name that a prototype
    // of an export could have; those that the main layer names stay.
    keep.clear();
    for (const auto& [proto, protoName] : protoNames_) keep.insert(compose(protoFileFmt_.c_str(), protoName));
    removeLayers(catFilePaths(dir_, dataDirName_), "BodyProto", keep, [](std::string_view name, const std::string&) {
        return Ko::USD::A::NameBuilder::makeValid(std::string(name)) == name;
    });
}

void Writer::writeOverride(std::string& out, const BodyEntry& entry) const {
    out += "\nover \"" + entry.name + "\" (\n  prepend references = ";
    UsdText::appendAssetPath(out, "./" + fileNameOf(path_));
    out += "</" + entry.name + ">\n)\n{\n";
    if (!entry.inTrack) {
        // A body of an earlier track that this track does not announce:
        // hidden here, so that the layer shows only the bodies of its track.
        out += "  token visibility.timeSamples = {\n";
        KeyLines keys(out);
        keys.key(startTime_, visibilityToken(false));
        keys.end();
        out += "  }\n";
    } else if (!entry.samples.empty()) {
        const std::vector<Sample>& samples = entry.samples;
        if (entry.deformed.empty()) {
            out +=
                "  uniform token[] xformOpOrder = [\n    \"xformOp:translate\", \"xformOp:orient\"\n  ]\n"
                "  double3 xformOp:translate.timeSamples = {\n";
            appendHeldKeys<3>(out, samples,
                              [&](std::size_t k) -> const Translation& { return samples[k].translation; });
            out += "  }\n  quatd xformOp:orient.timeSamples = {\n";
            appendHeldKeys<4>(out, samples, [&](std::size_t k) -> const Rotation& { return samples[k].rotation; });
        } else {
            // A body that is scaled, sheared or mirrored in some sample: its
            // whole transforms, as its instance prim holds the first.
            std::vector<WholeMatrix> mats(samples.size());
            for (std::size_t k = 0; k < samples.size(); ++k) mats[k] = matrixOfRigid(samples[k]);
            for (const auto& [k, mat] : entry.deformed) std::copy(std::begin(mat.m), std::end(mat.m), mats[k].begin());
            out +=
                "  uniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
                "  matrix4d xformOp:transform.timeSamples = {\n";
            appendHeldKeys<16>(out, samples, [&](std::size_t k) -> const WholeMatrix& { return mats[k]; });
        }
        out += "  }\n  token visibility.timeSamples = {\n";
        {
            KeyLines keys(out);
            bool last = entry.samples.front().visible;
            // Readers hold the first key for all times before it: a body
            // that joins the track after its start would show from the
            // start, where the trace has no such body.
            if (last && startTime_ < entry.samples.front().time) keys.key(startTime_, visibilityToken(false));
            keys.key(entry.samples.front().time, visibilityToken(last));
            for (const Sample& sample : entry.samples) {
                if (sample.visible == last) continue;
                last = sample.visible;
                keys.key(sample.time, visibilityToken(last));
            }
            keys.end();
        }
        out += "  }\n";
    }
    out += "}\n";
}

QuaternionT<double> Writer::toQuaternion(const Matrix4x4T<double>& m) {
    const double t = m(0, 0) + m(1, 1) + m(2, 2);
    if (t > 0) {
        const double s = 2 * std::sqrt(t + 1);
        return {s / 4, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s};
    }
    if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = 2 * std::sqrt(1 + m(0, 0) - m(1, 1) - m(2, 2));
        return {(m(2, 1) - m(1, 2)) / s, s / 4, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s};
    }
    if (m(1, 1) > m(2, 2)) {
        const double s = 2 * std::sqrt(1 + m(1, 1) - m(0, 0) - m(2, 2));
        return {(m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, s / 4, (m(1, 2) + m(2, 1)) / s};
    }
    const double s = 2 * std::sqrt(1 + m(2, 2) - m(0, 0) - m(1, 1));
    return {(m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, s / 4};
}

} // namespace Ko::Tesu::Sim::Trace::USD
