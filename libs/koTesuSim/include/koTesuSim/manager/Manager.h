// The simulation manager: it owns the project, counts the steps and runs
// them. Expressions reach it through their evaluation context.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/MatrixT.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/core/ByCreation.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/manager/Clock.h>
#include <koTesuSim/manager/Ring.h>
#include <koTesuSim/project/Project.h>
#include <koUtil/Prop.h>
#include <koUtil/Time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Kest {
struct ClassInfo;
} // namespace Ko::Kest

namespace Ko::Tesu::Kest {
class BodyProto;
class Class;
class Project;
class VCDBody;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim {

class ManagerImg;
class Operation;
class State;

namespace Kin {
class Body;
class Joint;
class Pass;
} // namespace Kin

namespace VCD {
class BroadPhase;
class World;
} // namespace VCD

/// A compiled simulation. It performs one step on request (step) or steps
/// until stop (run). States whose expression has to be evaluated again wait
/// on two update lists: while the manager runs, on the list that the current
/// step works off; while it is stopped, on a list that the next step takes
/// in front of the first.
class Manager : public Ko::Object {
public:
    /// A manager with an empty project whose nodes have `numImgs` image
    /// slots.
    explicit Manager(unsigned numImgs);

    /// The timings of the recent timed steps and the counters of the last.
    struct Stats {
        /// One timed step. Times are real time.
        struct Timing {
            std::uint32_t step = 0; //!< number of the step
            Time logic;             //!< time, port drivers, requests, state updates and controllers
            Time operations;        //!< the operation queue
            Time kinematics;        //!< the kinematics pass
            Time collision;         //!< the collision pass
            Time sensors;           //!< the sensors
            Time total;             //!< the whole step
            Time cycle;             //!< from the start of the previous timed step to this one's
        };

        /// Statistics with an empty ring of `capacity` timings.
        explicit Stats(std::uint64_t capacity = 0) : timings(capacity) {}

        RingT<Timing> timings;            //!< the newest timed steps, oldest first
        std::uint64_t numLoops = 0;       //!< kinematic loops found by the last timed kinematics pass
        std::uint64_t numLoopsSolved = 0; //!< those of them that went into solved models
        std::uint64_t numBoxTests = 0;    //!< cube tests of the broad phase
        std::uint64_t numBVTests = 0;     //!< box tests of the narrow-phase tests
        std::uint64_t numPrimTests = 0;   //!< triangle, segment and point tests
        std::uint64_t numSphereTests = 0; //!< sphere-sphere tests
    };

    /// Makes the simulation node of a model object for `manager`; null for
    /// none. Simulation plug-ins register them, and a compile's caller may
    /// pass one as its hook.
    using CompileFunc = std::function<RefT<Class>(Manager& manager, Ko::Tesu::Kest::Class& object, ErrorManager& errors,
                                                  Progress& progress)>;
    /// Compile functions by the model class record they serve.
    using CompileFuncs = std::map<const Ko::Kest::ClassInfo*, CompileFunc>;

    /// The compile functions of the simulation plug-ins, empty until
    /// loadPlugIns; the compiler consults it for port drivers.
    static CompileFuncs _tblCompileFuncs;

    /// Loads the simulation plug-ins ("koTesuSimPlugIn*" libraries with the
    /// entry "koTesuSimPlugInInit", which fills _tblCompileFuncs) of `dir`.
    /// Only the first call of the process loads, whatever its directory;
    /// later ones, also those racing it on other threads, return once it is
    /// done.
    static void loadPlugIns(const std::string& dir);

    /// The bodies that take part in collision detection.
    using VCDBodies = CreationSetT<Body>;

    /// The most updates of one state within one step's update pass; one
    /// more ends the step with Sim::Error "State '<name>' keeps changing
    /// within one step!".
    static constexpr std::uint32_t MaxPassUpdates = 10000;
    /// The most walks of one controller pass; a pass that still reports
    /// changes after them ends the step with Sim::Error "Controllers still
    /// report changes after %1 walks!".
    static constexpr std::uint32_t MaxCtrlWalks = 100000;
    ~Manager() override;

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    PropT<Time> dtSimStep; //!< length of one step, 0.1 s
    PropT<Time> tSim;      //!< simulated time of the current step, 0 at first
    PropT<Time> tLate;     //!< how far run lags behind real time; 0 on schedule
    /// Every step is timed and counted, false at first. Switching it starts
    /// the statistics afresh: an empty ring of statsSize timings, counters
    /// 0; setting it to its value keeps them.
    PropT<bool> stats;
    /// The capacity of the timing ring from the next switch of stats on, 50.
    PropT<unsigned long long> statsSize;

    const Step& getStep() const noexcept { return curStep_; }
    void incStep() noexcept { ++curStep_; }
    Project& getProject() noexcept { return project_; }
    const Project& getProject() const noexcept { return project_; }

    /// The built-in functions by name, one function per name.
    using FuncNames = std::map<std::string, RefT<Func>>;

    /// Keeps `func` alive as long as the manager.
    void add(const RefT<Func>& func);
    /// Lets go of the functions added after the first `count` of getFuncs
    /// (those of scripts whose compile is thrown away, as a fuzzing run
    /// throws away each input's); values of function type point to them
    /// weakly. The built-in library stays when `count` covers it.
    void removeFuncsAfter(std::size_t count);
    /// Every function of the simulation, built-in or script-defined, in the
    /// order in which they were made.
    const std::vector<RefT<Func>>& getFuncs() const noexcept { return funcs_; }
    /// The built-in library by name, filled by every compile.
    const FuncNames& getFuncNames() const noexcept { return funcNames_; }
    /// The built-in function of exactly that name (case counts); empty when
    /// there is none. Never inserts.
    RefT<Func> findFunc(const std::string& name) const;

    /// A named type: where its name was declared and the type.
    struct TypeName {
        FilePos pos;
        RefT<Type> type;
    };
    using TypeNames = std::map<std::string, TypeName>;
    /// Types the action scripts know by name after their own; nothing in
    /// the simulation fills it.
    TypeNames& getTypeNames() noexcept { return typeNames_; }

    /// Compiles `project` into this simulation (Compiler::run), reporting
    /// the model's faults into `errors`. A second compile registers a second
    /// built-in library and binds every name to it; expressions compiled
    /// before keep their functions.
    void compile(Ko::Tesu::Kest::Project& project, ErrorManager& errors, Progress& progress);
    /// The same, asking `hook` first for the node of every port driver.
    void compile(Ko::Tesu::Kest::Project& project, const CompileFunc& hook, ErrorManager& errors, Progress& progress);

    /// Performs steps until stop() is called (from a slot or another
    /// thread); at least one. Without a master time port the steps are
    /// paced against the clock: simulated time since the run began keeps
    /// up with real time, tLate tells the lag after a late step (set to 0
    /// once when back on schedule), and late steps are caught up without
    /// sleeping. A sleep looks at the stop flag every 10 ms.
    void run();
    /// Ends run after its current step. The only member that another thread
    /// may call. A stop() before run has begun does not end that run: run
    /// clears the flag first.
    void stop() noexcept { stopped_.store(true); }
    bool isStopped() const noexcept { return stopped_.load(); }

    /// One step: advances the step counter and the time (after running the
    /// master's port driver), runs the other port drivers, takes the
    /// viewers' requests, evaluates the queued states, then the queued operations, runs the kinematics pass,
    /// detects collisions unless switched off, then calls onPostStep. With
    /// `stats` on, the step is timed into getStats and the timed twins of
    /// both passes count their work there. First notes the real time as the
    /// start of the cycle of the next timed step. A pass that throws leaves
    /// the step counter and time advanced and skips the rest of the step; a
    /// timed step on a ring of capacity 0 throws std::length_error "Ring
    /// buffer empty!" before its first pass.
    void step();
    /// step() as one of run()'s steps, without its pacing: a state that the
    /// update pass queues (a binding that reads a state updated before it in
    /// the pass) is updated in the same pass, not in the next step. For a
    /// program that runs the simulation as fast as it can, as a recording
    /// does; stopped, as before, once it returns.
    void stepRunning();

    /// Reads the value of a master time port as a double.
    using ReadMasterPort = double (*)(const State& port);

    /// Makes `port` the master time port: from the next step on, its port
    /// driver runs first in every step, and the step's time is the port's
    /// value × `scale` + `offset` seconds, its length the difference from
    /// the previous time. Scale and offset are always kept; the port only
    /// when its value is integral or floating point (type ids 1 to 10) and
    /// it belongs to a port driver of this manager's project. Otherwise, and
    /// for a null port, there is no master and the time advances by the step
    /// length; the result is false then, unless the port was null.
    bool setMasterPort(State* port, double scale, double offset);
    /// The master time port, null without one.
    const State* getMasterPort() const noexcept { return masterPort_; }
    /// The reader of the master port's value, chosen by its type.
    ReadMasterPort getReadMasterPort() const noexcept { return readMasterPort_; }
    double getExtTimeScale() const noexcept { return extTimeScale_; }
    double getExtTimeOffset() const noexcept { return extTimeOffset_; }

    /// The port-driver pass: calls exec on every port driver of the
    /// project's list but the master's, in list order, with the current
    /// step.
    void execPortDrvs();
    /// The controller pass: walks the project's controllers in list order,
    /// calling exec on each, until a walk in which every call returned
    /// false.
    void execCtrls();
    /// The sensor phase: evaluates the project's sensors whose "on" is
    /// true, in list order.
    void evalSensors();

    /// The timings of the recent timed steps and the counters of the last.
    const Stats& getStats() const noexcept { return statsData_; }
    /// The real time at which the previous timed step began (the last
    /// step() or switch of stats).
    const Time& getTLastStep() const noexcept { return tLastStep_; }
    /// The clock that times the steps and paces run.
    Clock& getClock() const noexcept { return *clock_; }

    /// The kinematics pass (Kin::Pass): places every static kinematic body
    /// on its target, grows spanning trees from the static bodies, solves the
    /// inverse kinematics of their targets and closed loops, brings moved
    /// track joints up to date with their groups and writes the "mat" of
    /// every body and joint that a static body reaches. Throws Sim::Error
    /// (loops without a joint to cut or outside every model, unused split
    /// joints, static bodies away from their place, broken trees) and the
    /// math errors of singular frames; what was written stays.
    void solveKin();
    /// The same, also counting the loops into getStats.
    void solveKinStats();

    /// No collision pass and no body entering the collision world when set.
    bool isDisableVCD() const noexcept { return disableVCD_; }
    void setDisableVCD(bool disable) noexcept { disableVCD_ = disable; }
    /// The collision world (VCD::World): its bodies, broad phase, matrices
    /// and pass. The members below hand over to it.
    VCD::World& getVCDWorld() noexcept { return *vcd_; }
    const VCD::World& getVCDWorld() const noexcept { return *vcd_; }
    /// 0: contact; 1: closer than getVCDEps; other modes test no triangles
    /// against triangles.
    std::int32_t getVCDMode() const noexcept;
    void setVCDMode(std::int32_t mode) noexcept;
    /// The collision distance of mode 1 (0 in the other modes).
    double getVCDEps() const noexcept;
    void setVCDEps(double eps) noexcept;
    /// The current collision matrix: bit (r, c) lets bodies of index r record
    /// contacts with bodies of index c. A body whose index lies outside the
    /// matrix records none.
    const MatrixT<bool>& getVCDMatrix() const noexcept;
    /// Taken by value: a caller done with its matrix moves it in, which
    /// spares a copy of n²/8 bytes.
    void setVCDMatrix(MatrixT<bool> matrix);
    /// The current matrix as it stood at the end of the last collision pass.
    const MatrixT<bool>& getVCDHits() const noexcept;
    const VCDBodies& getVCDBodies() const noexcept;
    const VCD::BroadPhase& getBroadPhase() const noexcept;
    VCD::BroadPhase& getBroadPhase() noexcept;

    /// The collision pass: writes "collisions", "collisionHints", "touches"
    /// and "untouches" of the collidable bodies from the broad phase's pairs
    /// and the pair test.
    void detectCollisions();
    /// The same pass, counting its work into getStats.
    void detectCollisionsStats();

    /// Whether `a` and `b` touch now; the world contact points are appended
    /// to `points` (at least one on true). Collision spheres, where a
    /// prototype has any, stand for its geometry.
    bool collideBodies(const Body& a, const Body& b, std::vector<Vector3T<double>>& points);
    bool collideBodiesStats(const Body& a, const Body& b, std::vector<Vector3T<double>>& points);
    /// The geometry of `pa` placed by `ma` against that of `pb` placed by `mb`.
    bool collideProtoProto(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                           const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                           std::vector<Vector3T<double>>& points);
    bool collideProtoProtoStats(const Ko::Tesu::Kest::BodyProto& pa, const Matrix4x4T<double>& ma,
                                const Ko::Tesu::Kest::BodyProto& pb, const Matrix4x4T<double>& mb,
                                std::vector<Vector3T<double>>& points);
    /// The geometry of `p` placed by `mp` against the collision body `s` of
    /// a body placed by `ms`; only spheres touch anything.
    bool collideProtoSphere(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                            const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                            std::vector<Vector3T<double>>& points);
    bool collideProtoSphereStats(const Ko::Tesu::Kest::BodyProto& p, const Matrix4x4T<double>& mp,
                                 const Ko::Tesu::Kest::VCDBody& s, const Matrix4x4T<double>& ms,
                                 std::vector<Vector3T<double>>& points);
    /// Two collision bodies of bodies placed by `ma` and `mb`.
    bool collideSphereSphere(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                             const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                             std::vector<Vector3T<double>>& points);
    bool collideSphereSphereStats(const Ko::Tesu::Kest::VCDBody& sa, const Matrix4x4T<double>& ma,
                                  const Ko::Tesu::Kest::VCDBody& sb, const Matrix4x4T<double>& mb,
                                  std::vector<Vector3T<double>>& points);

    /// The first state of the list worked off in the current step.
    const State* getUpdatesNow() const noexcept { return updatesNow_; }
    /// The first state of the list queued while stopped.
    const State* getUpdatesNext() const noexcept { return updatesNext_; }
    /// The first operation to evaluate in this step's operation phase.
    const Operation* getOpsNow() const noexcept { return opsNow_; }
    /// The first operation that waits for the next step.
    const Operation* getOpsNext() const noexcept { return opsNext_; }

protected:
    /// Queues `state` as State::setUpdate does.
    void setUpdate(State& state) noexcept;
    /// Takes `state` off whichever update list holds it.
    void unlink(State& state) noexcept;
    /// Pushes `op`, which is on no queue, on the current operation queue
    /// when it has not run in this step, else on the next step's.
    void checkEvalExec(Operation& op) noexcept;
    /// Asks every operation of the project's list, head to tail, to be
    /// evaluated (Operation::checkEvalExec), as the compiler does once it
    /// has built the project.
    void checkEvalExecAll();
    /// Called at the end of every step.
    virtual void onPostStep();
    /// Takes the edits of a viewer's image: its step length and statistics
    /// switch when it was set, then, when its project carries previews or
    /// overrides, those at a new step. A host calls it before it refreshes
    /// the image (ManagerImg::update), which overwrites what was not taken.
    void update(ManagerImg& image);
    /// Replaces the clock; it must outlive the manager's use of it.
    void setClock(Clock& clock) noexcept { clock_ = &clock; }

private:
    friend class Operation;
    friend class State;
    friend class Compiler;

    /// Runs the master's port driver and sets the step's time from its
    /// port; without a master the time advances by the step length.
    void advanceTime();
    /// The two forms of one step.
    void stepUntimed();
    void stepTimed();
    /// Sleeps `lead` in whole microseconds, or until stop().
    void pace(const Time& lead);
    void onStatsSigSet(const PropT<bool>::SigSetData& data);
    /// Registers the built-in functions in the function list and binds
    /// their names. The body constructors report into `errors`; over the
    /// library's own parameters none has anything to report.
    void initActionScript(ErrorManager& errors);
    void updateStates();
    /// Evaluates the queued operations: those waiting from earlier steps
    /// first, then those queued since, each at most once per step.
    void execOps();
    /// Pushes `op` on the queue whose head is `head`.
    void pushOp(Operation*& head, Operation& op) noexcept;
    /// The steps of the passes by their old names: the breadth-first tree
    /// search from static `s` through its joint `j0`, which stands in `s`'s
    /// joint list `side` (0 out, 1 in), and forward kinematics from static
    /// `s` (Kin::Pass); the writes of one pair's contacts (VCD::World).
    void solveInvKin(Kin::Body& s, Kin::Joint& j0, std::size_t side);
    void solveForwKin(Kin::Body& s);
    void addHit(Body& a, Body& b, bool toA, bool toB, const Vector3T<double>& pos);
    void removeHit(Body& a, Body& b, bool fromA, bool fromB);
    /// The timed step's collision phase: the counters zeroed, the counting
    /// pass, the broad phase's count taken over.
    void collisionPhaseStats();

    Project project_;
    // The master's driver is held, so that its port lives while it is the
    // master.
    RefT<PortDrv> masterDrv_;
    State* masterPort_ = nullptr;
    ReadMasterPort readMasterPort_ = nullptr;
    double extTimeScale_ = 1;
    double extTimeOffset_ = 0;
    std::vector<RefT<Func>> funcs_;
    FuncNames funcNames_;
    TypeNames typeNames_;
    std::atomic<bool> stopped_{true};
    Step curStep_;
    State* updatesNow_ = nullptr;
    State* updatesNext_ = nullptr;
    State* updatesNextLast_ = nullptr; //!< the last state of updatesNext_
    // Stacks threaded through the operations' queue links; the last
    // operation links to itself.
    Operation* opsNow_ = nullptr;
    Operation* opsNext_ = nullptr;
    Operation* opsNextLast_ = nullptr; //!< the last operation of opsNext_
    Operation* opRunning_ = nullptr;   //!< the operation being evaluated

    // The passes, made with the manager on its thread and destroyed with it
    // before the project.
    std::unique_ptr<Kin::Pass> kin_;
    bool disableVCD_ = false;
    std::unique_ptr<VCD::World> vcd_;
    Stats statsData_;
    Time tLastStep_;
    Clock* clock_ = &Clock::steady();
};

} // namespace Ko::Tesu::Sim
