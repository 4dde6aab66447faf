// The passes of the project compiler and their progress.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/TrackGroup.h>
#include <koTesuSim/kinematics/vcd/World.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Memory.h>
#include <koUtil/Progress.h>

#include "manager/ValueCache.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim {

Compiler::Compiler(Manager& aManager, Ko::Tesu::Kest::Project& aProject, const Manager::CompileFunc& aHook,
                   ErrorManager& anErrors, Progress& aProgress)
    : manager(aManager), project(aProject), hook(aHook), errors(anErrors), progress(aProgress) {
    manager.incStep();
}

Compiler::~Compiler() = default;

std::uint64_t Compiler::countCtrls() const {
    std::uint64_t n = 0;
    for (std::uint64_t i = 0; i < project.actions.getNum(); ++i)
        if (dynamic_cast<const Ko::Tesu::Kest::Ctrl*>(project.actions.get(i).get())) ++n;
    return n;
}

void Compiler::tick() {
    // Passes that walk the simulation's lists can count more items than the
    // model holds (a track group per track), so the share is capped.
    progress.update(total_ ? std::min(double(done_) / double(total_), 1.0) : 1.0);
    ++done_;
}

void Compiler::run() {
    const Ko::Tesu::Kest::Project& p = project;
    total_ = p.bodyProtos.getNum() + 2 * p.bodies.getNum() + 2 * p.joints.getNum() + 2 * p.objects.getNum() +
             p.buffers.getNum() + p.operations.getNum() + p.portDrvs.getNum() + p.sensors.getNum() +
             2 * p.actions.getNum() + countCtrls();
    done_ = 0;
    progress.update(0);

    // The nodes are made one after the other and then walked in that order:
    // from the memory of a cell torn down before, they would lie in the
    // reverse order of its teardown.
    Ko::orderPooledFreeBlocks();
    // Every model object of these lists becomes at most one node, listed in
    // the project and entered in `nodes`.
    const std::uint64_t numNodes = p.bodies.getNum() + p.joints.getNum() + p.objects.getNum() + p.buffers.getNum() +
                                   p.operations.getNum() + p.portDrvs.getNum() + p.sensors.getNum() +
                                   p.actions.getNum();
    nodes.reserve(nodes.size() + numNodes);

    manager.initActionScript(errors);

    for (std::uint64_t i = 0; i < p.bodyProtos.getNum(); ++i) tick();

    compileVCDSettings();

    // Marked when the first body with geometry asks: a cell without any
    // reads none of the matrix, whose words grow with the square of it.
    vcdMarkedKept_ = true;
    vcdMarkedValid_ = false;
    vcdIndices_.clear();
    vcdIndices_.reserve(p.bodies.getNum());
    for (std::uint64_t i = 0; i < p.bodies.getNum(); ++i) {
        tick();
        // The project's lists hold their entries for the whole compile,
        // which changes no model list: a plain reference to the entry
        // serves where a count of its own would take the object's lock
        // twice per body.
        const RefT<Ko::Tesu::Kest::Body>& model = p.bodies.get(i);
        if (!model) continue;
        RefT<Body> body;
        if (model->getClassId() == Ko::Tesu::Kest::ClassId::Body)
            body = compileBody(*model, i, int(vcdIndices_.size()));
        else if (model->getClassId() == Ko::Tesu::Kest::ClassId::Track)
            body = compileTrack(static_cast<Ko::Tesu::Kest::Track&>(*model), i, int(vcdIndices_.size()));
        if (body && body->getVCDMatIndex() >= 0) vcdIndices_.push_back(i);
    }
    vcdMarkedKept_ = false;

    if (!p.disableVCD.get()) compileVCDMatrices();

    for (std::uint64_t i = 0; i < p.joints.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::Joint>& joint = p.joints.get(i)) compileJoint(*joint);
    }

    makeKinBodies();

    for (std::uint64_t i = 0; i < p.objects.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::Object>& object = p.objects.get(i)) compileObject(*object);
    }

    compileRoleList(true);
    compileRoleList(false);

    for (std::uint64_t i = 0; i < p.buffers.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::Buffer> buffer = p.buffers.get(i)) compileBuffer(*buffer);
    }
    for (std::uint64_t i = 0; i < p.operations.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::Operation> op = p.operations.get(i)) compileOperation(*op);
    }

    for (std::uint64_t i = 0; i < p.portDrvs.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::PortDrv> drv = p.portDrvs.get(i)) compilePortDrv(*drv);
    }
    compileExtTimeInPort();

    for (std::uint64_t i = 0; i < p.sensors.getNum(); ++i) {
        tick();
        if (const RefT<Ko::Tesu::Kest::Sensor> sensor = p.sensors.get(i)) compileSensor(*sensor);
    }
    for (std::uint64_t i = 0; i < p.actions.getNum(); ++i) {
        tick();
        if (auto* ctrl = dynamic_cast<Ko::Tesu::Kest::Ctrl*>(p.actions.get(i).get())) compileCtrl(*ctrl);
    }

    const Project& sim = manager.getProject();
    for (Body* b = sim.getBodies().getFirst().get(); b; b = b->getNext().get()) {
        tick();
        linkBody(*b);
    }
    for (Joint* j = sim.getJoints().getFirst().get(); j; j = j->getNext().get()) {
        tick();
        linkJoint(*j);
    }
    for (Object* o = sim.getObjs().getFirst().get(); o; o = o->getNext().get()) {
        tick();
        linkObject(*o);
    }
    for (Ctrl* c = sim.getCtrls().getFirst().get(); c; c = c->getNext().get()) {
        tick();
        linkCtrlSetValue(*c);
    }

    for (Body* b = sim.getBodies().getFirst().get(); b; b = b->getNext().get()) compileStateExprs(*b);
    for (Joint* j = sim.getJoints().getFirst().get(); j; j = j->getNext().get()) compileStateExprs(*j);
    for (Object* o = sim.getObjs().getFirst().get(); o; o = o->getNext().get()) compileStateExprs(*o);
    values_.reset();

    for (std::uint64_t i = 0; i < p.actions.getNum(); ++i) {
        tick();
        const RefT<Ko::Tesu::Kest::Action> action = p.actions.get(i);
        if (action && !dynamic_cast<const Ko::Tesu::Kest::Ctrl*>(action.get())) compileActionScript(*action);
    }

    manager.checkEvalExecAll();
    checkKinGraph();

    progress.update(1);
}

void Compiler::compileVCDSettings() {
    const Ko::Tesu::Kest::Project& p = project;
    manager.setDisableVCD(p.disableVCD.get());
    manager.setVCDMode(p.vcdMode.get());
    if (p.vcdMode.get() == 0) {
        manager.setVCDEps(0);
    } else if (p.vcdMode.get() == 1) {
        const double eps = p.vcdEps.get();
        if (!(eps > 0)) throw Error(makeSrcRef(project), compose(getLocText(_ErrorVCDEps_1), eps));
        manager.setVCDEps(eps);
    }
}

void Compiler::markVCDBodies() {
    // The matrix grows with the square of the cell and most of its words
    // hold nothing: each word is read once, in order, and only a word with
    // bits is placed, one row's part of it at a time, into the rows and the
    // columns that have any.
    using Word = MatrixT<bool>::Word;
    const MatrixT<bool>& matrix = project.getVCDMatrix();
    const std::uint64_t rows = matrix.getNumRows();
    const std::uint64_t columns = matrix.getNumColumns();
    vcdMarked_.assign(std::max(rows, columns), false);
    if (!columns) return;
    const MatrixT<bool>::Words& words = matrix.getWords();
    // One word more: a part placed at its column spills into the next.
    std::vector<Word> columnAny((columns + 63) / 64 + 1, 0);
    const std::uint64_t numWords = words.size();
    for (std::uint64_t w = 0; w < numWords; ++w) {
        // A large cell's matrix is empty but for a few words: eight of them
        // are tested at once, and the loop over a word's bits is entered
        // only for one that has any.
        constexpr std::uint64_t Block = 8;
        if (w % Block == 0 && w + Block <= numWords) {
            Word any = 0;
            for (std::uint64_t j = 0; j < Block; ++j) any |= words[w + j];
            if (!any) {
                w += Block - 1;
                continue;
            }
        }
        const std::uint64_t k = w * 64;
        for (Word bits = words[w]; bits;) {
            const std::uint64_t r = (k + std::uint64_t(std::countr_zero(bits))) / columns;
            const std::uint64_t rowStart = r * columns, rowEnd = rowStart + columns;
            const Word part = rowEnd - k >= 64 ? bits : bits & ((Word(1) << (rowEnd - k)) - 1);
            bits &= ~part;
            vcdMarked_[r] = true;
            if (rowStart > k) {
                // The word began in an earlier row: its part of row r starts
                // at column 0.
                columnAny[0] |= part >> (rowStart - k);
                continue;
            }
            const std::uint64_t c = k - rowStart;
            columnAny[c / 64] |= part << (c % 64);
            if (c % 64) columnAny[c / 64 + 1] |= part >> (64 - c % 64);
        }
    }
    for (std::uint64_t c = 0; c < columns; ++c)
        if ((columnAny[c / 64] >> (c % 64)) & 1u) vcdMarked_[c] = true;
}

void Compiler::compileVCDMatrices() {
    const MatrixT<bool>& model = project.getVCDMatrix();
    // The model keeps its matrix square over its bodies.
    KO_CHECK(model.getNumRows() == project.bodies.getNum() && model.getNumColumns() == project.bodies.getNum());
    const std::uint64_t columns = model.getNumColumns();
    const std::uint64_t n = vcdIndices_.size();
    MatrixT<bool> matrix(n, n);
    // Collision bodies mostly follow each other in the model, so each row is
    // copied in runs of consecutive model columns. The runs are the same in
    // every row: found once, they leave the rows' words as the only work
    // that grows with the square of the cell.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs; // first column, length
    for (std::uint64_t c = 0; c < n;) {
        std::uint64_t run = 1;
        while (c + run < n && vcdIndices_[c + run] == vcdIndices_[c] + run) ++run;
        runs.emplace_back(c, run);
        c += run;
    }
    // Bodies without collision geometry between them (a track between each
    // two carriages) cut runs of a few columns: those are taken bit by bit,
    // which costs less than a copy of a range. The new matrix is zero
    // without having been written, and only the words that get bits are
    // written: the many words without any keep no memory.
    constexpr std::uint64_t ShortRun = 16;
    for (std::uint64_t r = 0; r < n; ++r) {
        const std::uint64_t from = vcdIndices_[r] * columns;
        for (const auto& [c, run] : runs) {
            if (run >= ShortRun) {
                matrix.orBits(r * n + c, model, from + vcdIndices_[c], run);
                continue;
            }
            for (std::uint64_t k = 0; k < run; ++k)
                if (model.getBit(from + vcdIndices_[c] + k)) matrix.setBit(r * n + c + k, true);
        }
    }
    manager.setVCDMatrix(std::move(matrix));
    manager.getVCDWorld().setHits(MatrixT<bool>(n, n));
}

void Compiler::makeKinBodies() {
    Project& sim = manager.getProject();
    for (Body* b = std::as_const(sim).getBodies().getFirst().get(); b; b = b->getNext().get())
        if (!b->getKinBody().get() && !Ko::detail::castDynamic<TrackGroup>(b))
            sim.addKinBody(RefT<Kin::Body>(new Kin::Body(*b)));
}

void Compiler::compileRoleList(bool resources) {
    const auto& list = resources ? project.resources : project.products;
    std::vector<PtrT<Ko::Tesu::Sim::Object>> entries;
    entries.reserve(list.getNum());
    for (std::uint64_t i = 0; i < list.getNum(); ++i)
        entries.emplace_back(
            findNode<Object>(Ko::detail::castDynamic<const Ko::Tesu::Kest::Object>(list.get(i).get())));
    Project& sim = manager.getProject();
    (resources ? sim.getStateResources() : sim.getStateProducts()).set(manager.getStep(), entries);
}

} // namespace Ko::Tesu::Sim
