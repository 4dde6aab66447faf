// Trace exporters: formats that a recorded or replayed simulation is saved
// in, each opening export runs (contexts), and their process-wide registry,
// filled by plug-in libraries "koTesuSimTrace*.so" through their entry
// "koTesuSimTraceNew".
//
// An export run: open a context for the model project, set its "filePath"
// field and ask canStart; then per track start (with the track's view
// position), record once per simulation step, swapBuffers and, when it
// returns true, write; finally stop, or abandon for a run cut short.
// Dropping the context ends the run.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koUtil/Class.h>
#include <koUtil/Ptr.h>
#include <koUtil/Time.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class Project;
class ViewPos;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Trace::Kest {
class ViewPos;
} // namespace Ko::Tesu::Trace::Kest

namespace Ko::Tesu::Sim {

class Project;

/// "Ko::Tesu Sim. File Trace V%1.%2": the built-in exporter's title, %1 and
/// %2 the major and minor version.
extern const char* const _TraceFileExporterTitleV_1_2;
/// "Cannot make directory '%1'!\n%2": for exporters that make an output
/// directory.
extern const char* const _ErrorTraceMkDir_1_2;

namespace Trace {

class Exporter : public Ko::Class {
public:
    /// One export run, driven from two threads: record and swapBuffers on
    /// the encoding side under one mutex of the caller, write and stop on
    /// the writing side outside it. A context has no lock of its own.
    class Context : public Ko::Kest::Object {
    public:
        /// Element name "TesuTracer", no base record.
        static const Ko::Kest::ClassInfo classInfo;
        /// "filePath": the name of the output path's field.
        static const char* const FieldFilePath;

        explicit Context(Exporter& exporter);
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
        ~Context() override;

        const Ko::Kest::ClassInfo& getClassInfo() const override;
        /// Always empty: a run is not copied.
        RefT<Ko::Kest::Object> clone() const override;

        /// Whether the run's settings are complete.
        virtual bool canStart() const = 0;
        /// Begins a track seen from `viewPos` (may be empty); returns the
        /// track counter.
        virtual int start(const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos) = 0;
        /// Ends the current track; everything recorded so far is written.
        virtual void stop() = 0;
        /// Ends a run cut short (cancelled, or failed elsewhere) in place of
        /// its last stop: a track still open need not be kept, what the
        /// tracks closed before need is. Writing side, like stop. Here: stop.
        virtual void abandon();
        /// Records one simulation step of `project` at the three times a
        /// frame starts with.
        virtual void record(const Ko::Time& tSim, const Ko::Time& dtSimStep, const Ko::Time& tLate,
                            const Ko::Tesu::Sim::Project& project) = 0;
        /// Hands what record collected over to the writing side; true when
        /// there is something to write.
        virtual bool swapBuffers() = 0;
        /// Writes what the last swapBuffers handed over.
        virtual void write() = 0;
        /// The track counter: stop advances it.
        virtual int getTrack() const = 0;

        /// start for a view position of the model: an annotation view
        /// position with its name, matrix, orbit centre and speed, or an
        /// empty one. A derived class that overrides start brings this one
        /// into its scope with a using-declaration.
        int start(const RefT<Ko::Tesu::Kest::ViewPos>& viewPos);

        /// The exporter that opened the run.
        Exporter& getExporter() const { return *exporter_; }

        /// The output path, set by name (FieldFilePath) before start.
        Ko::Kest::FieldString filePath;

    private:
        RefT<Exporter> exporter_;
    };

    /// A plug-in's entry "koTesuSimTraceNew" (C linkage): a new heap
    /// exporter, which the registry owns, or null for none.
    using PlugInEntry = Exporter* (*)();

    ~Exporter() override;

    /// The format's name.
    virtual const char* getName() const = 0;
    /// The text shown to the user.
    virtual std::string getTitle() const = 0;
    /// The file extensions, without their leading dot; none here.
    virtual std::vector<std::string> getFileExts() const;
    /// Whether the format holds several tracks of one trace; false here.
    virtual bool canTracks() const;
    /// A new run over `project`, which must outlive it.
    virtual RefT<Context> open(const Ko::Tesu::Kest::Project& project) = 0;

    /// Registers the exporters of the plug-ins in `dir`, once per directory
    /// (compared in canonical form): they follow those registered before.
    /// Loading failures are not reported.
    static void initPlugIns(const std::string& dir);
    /// The registered exporters, in registration order (empty before the
    /// first initPlugIns). The registry has no lock: it is filled at
    /// start-up and read afterwards.
    static const std::vector<RefT<Exporter>>& getPlugIns();
    /// The first exporter with an extension that ends `path` after a dot,
    /// compared with ASCII letters lowered, the path longer than the
    /// extension; empty when none has one.
    static RefT<Exporter> guess(const std::string& path);
};

} // namespace Trace
} // namespace Ko::Tesu::Sim
