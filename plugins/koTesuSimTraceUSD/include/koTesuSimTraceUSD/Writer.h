// Ko::Tesu::Sim::Trace::USD::Writer: turns the recorded frames of an export
// into USD text layers.
//
// For a main layer P ("out/cell.usda"):
//   out/cell.usda                    one instanceable prim per recorded body
//   out/cell.usda.data/              prototype layers "BodyProto<name>.usda"
//   out/cell.usda.data/Materials/    "SelectedMaterials.usda", "TesuMaterials.usda", PNG textures
//   out/cell.trace-<track>.usda      per track: time samples over the main layer's prims
//
// Every file is saved through a temporary that replaces the old one only
// when it is whole. The main layer's text is kept in memory and saved at
// construction (unless an earlier export's is there), after the 1st, 2nd,
// 4th, 8th ... committed trace layer, and by commitMain and the destructor;
// what is saved is the text as it was when the last trace layer was
// committed, so that the main layer on disk never names a body of a trace
// layer that is not on disk. Trace layers committed after the last save
// refer to prims that the main layer gets with the next save. A trace layer
// that was not closed is discarded and an earlier export's files stay.
// Once this export's main layer is first saved, the trace and prototype
// layers of an earlier export to the same path that it no longer goes with
// are removed (only files named as this export names its own).
#pragma once

#include <koTesuSimTraceUSD/Frame.h>
#include <koTesuSimTraceUSD/ProtoWriter.h>

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koUSDA/NameBuilder.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Time.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {
class Project;
}

namespace Ko::Tesu::Sim::Trace::USD {

class Writer {
public:
    /// One stored change of a body: kept only when the transform or the
    /// visibility differs from the body's last stored sample. The transform
    /// is kept as the values the trace layer writes (its translation and
    /// rotation), which halves the memory of a long track.
    struct Sample {
        Time time;
        Time stepTime;
        std::array<double, 3> translation; //!< divided by the homogeneous element
        std::array<double, 4> rotation;    //!< w, x, y, z (toQuaternion)
        bool visible = true;
    };

    /// One body index: its prim, and its changes in the current track.
    struct BodyEntry {
        std::string name; //!< empty while the index was never announced
        Matrix4x4T<double> mat;
        bool fromFirstFrame = false;
        /// Announced in the current track. An entry of an earlier track
        /// that this one does not announce is hidden in its trace layer.
        bool inTrack = false;
        std::vector<Sample> samples;
        /// The whole transforms of the samples whose upper-left 3×3 is no
        /// rotation (a scale, a shear, a mirror), by the sample's position
        /// in samples: translation and orientation alone would lose them,
        /// and the entry's keys are written as matrices then.
        std::vector<std::pair<std::size_t, Matrix4x4T<double>>> deformed;
        /// The transform and visibility of the last stored sample (while
        /// there is one).
        Matrix4x4T<double> lastMat;
        bool lastVisible = true;
    };

    /// Makes the data and materials folders, writes the prototype and
    /// materials layers of `project` and saves the main layer's header; an
    /// existing main layer is left until the first trace layer is closed
    /// (only whether it can be replaced is checked).
    /// Throws Ko::ErrorSaveFile for P while another export to P runs (before
    /// anything is written), when a folder cannot be made or when
    /// the file name of P holds a control byte (checked before anything is
    /// written), the errors of ProtoWriter, the first error of writing a
    /// texture (a Ko::ErrorSaveFile naming the PNG file and the reason; the
    /// layers are written then, the main layer is not), and
    /// Ko::ErrorOpenFile or Ko::ErrorSaveFile for the main layer.
    Writer(const std::string& path, const Ko::Tesu::Kest::Project& project);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    /// Discards a trace layer that was not closed and saves the main layer
    /// as commitMain does, with its errors ignored.
    ~Writer();

    /// Opens the trace layer of `track` when none is open (Ko::ErrorOpenFile
    /// for it when that fails; Ko::ErrorSaveFile for P when commitMain let
    /// go of P's lock and another export took it), adds the prims of new bodies to the main
    /// layer's text and keeps the changed samples. Nothing for no frames.
    void write(int track, std::vector<Frame>& frames);
    /// Writes and commits the trace layer and clears the samples; saves the
    /// main layer after the 1st, 2nd, 4th, 8th ... committed layer.
    /// Ko::ErrorSaveFile for the file that failed. After the main layer's
    /// first save, removes the trace layers beside P that this writer did
    /// not write and the prototype layers of the data folder that the main
    /// layer does not name (a file that cannot be removed stays).
    void closeTrace();
    /// Drops the trace layer that is open, if any, as the destructor does:
    /// the file of an earlier export at its path stays, and the main layer
    /// keeps naming the bodies of committed layers only.
    void discardTrace();
    /// Saves the main layer when the one on disk lacks prims of committed
    /// trace layers (nothing before the first one when an earlier export's
    /// main layer is there): the end of an export. Ko::ErrorOpenFile or
    /// Ko::ErrorSaveFile for the main layer. Lets go of the lock that keeps
    /// other exports to P out, once the main layer is saved.
    void commitMain();
    bool isTraceOpen() const { return traceOpen_; }

    const std::string& getPath() const { return path_; }
    /// The trace layer being written or written last; empty before the first.
    const std::string& getTracePath() const { return tracePath_; }
    const std::vector<BodyEntry>& getBodies() const { return bodies_; }

    /// The rotation of the upper-left 3×3 of `m` (not normalised, so a scale
    /// is kept in the result).
    static QuaternionT<double> toQuaternion(const Matrix4x4T<double>& m);

private:
    void saveMain();
    /// Keeps `sample` of `frame` when it differs from its body's last one.
    void storeSample(const Frame& frame, const BodySample& sample);
    void removeStaleLayers() const;
    void appendInstance(const BodyEntry& entry, const std::string& protoFile);
    void writeOverride(std::string& out, const BodyEntry& entry) const;
    /// The open layer's samples dropped: the next layer starts its bodies anew.
    void endTrackOfBodies();

    /// Held from before the first file is written until commitMain has
    /// saved the main layer, and again from a trace layer written after
    /// that: another export to P meanwhile would mix its layers with these.
    SaveLock lock_;
    std::string path_;
    std::string dir_; //!< the folder of P
    std::string dataDirName_;
    std::string protoFileFmt_;
    std::string mainText_;
    static constexpr std::size_t NotSaved = std::size_t(-1);
    /// How much of mainText_ the committed trace layers need, and how much
    /// of it the main layer on disk holds (NotSaved: not saved yet).
    std::size_t committedMainSize_ = 0;
    std::size_t savedMainSize_ = NotSaved;
    std::size_t layersCommitted_ = 0;
    std::size_t nextMainSave_ = 1;
    bool staleLayersRemoved_ = false;
    std::string tracePath_;
    /// The folder of P is read once for the temporaries of killed saves,
    /// not once per trace layer.
    StaleTempFiles staleTemps_;
    AtomicFile traceFile_;
    bool traceOpen_ = false;
    ProtoWriter::ProtoNames protoNames_;
    std::set<unsigned> tracksWritten_;
    std::vector<BodyEntry> bodies_;
    Time startTime_;
    Time endTime_;
    Ko::USD::A::NameBuilder bodyNames_;
};

} // namespace Ko::Tesu::Sim::Trace::USD
