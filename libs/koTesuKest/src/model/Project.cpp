// The project: its lists, and what every change of "bodies" and "joints"
// keeps in step (the members' indices, the collision matrices, the bounds).
#include <koTesuKest/model/Project.h>

#include <koKest/CloneOf.h>
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Paths.h>

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Project::classInfo = {&Class::classInfo, "TesuProject"};
const char* const Project::FieldNoData = "noData";
const char* const Project::FieldFileDir = "fileDir";
const char* const Project::FieldDataFilePaths = "dataFilePaths";
const char* const Project::FieldMaterials = "materials";
const char* const Project::FieldTextures = "textures";
const char* const Project::FieldGStates = "gStates";
const char* const Project::FieldBodyProtos = "bodyProtos";
const char* const Project::FieldBodies = "bodies";
const char* const Project::FieldJoints = "joints";
const char* const Project::FieldObjects = "objects";
const char* const Project::FieldSensors = "sensors";
const char* const Project::FieldActions = "actions";
const char* const Project::FieldPortDrvs = "portDrvs";
const char* const Project::FieldBuffers = "buffers";
const char* const Project::FieldOperations = "operations";
const char* const Project::FieldProducts = "products";
const char* const Project::FieldProcesses = "processes";
const char* const Project::FieldResources = "resources";
const char* const Project::FieldVCDMat = "vcdMat";
const char* const Project::FieldVCDMatDataFilePath = "vcdMatDataFilePath";
const char* const Project::FieldDisableVCD = "disableVCD";
const char* const Project::FieldVCDMode = "vcdMode";
const char* const Project::FieldVCDEps = "vcdEps";
const char* const Project::FieldAssistance = "assistance";
const char* const Project::FieldExtTimeInPort = "extTimeInPort";
const char* const Project::FieldExtTimeScale = "extTimeScale";
const char* const Project::FieldExtTimeOffset = "extTimeOffset";
const char* const Project::FieldLibFilePaths = "libFilePaths";
const char* const Project::FieldDataFilePathsBackFields[2] = {"project", nullptr};
const char* const Project::FieldMaterialsBackFields[2] = {"project", nullptr};
const char* const Project::FieldTexturesBackFields[2] = {"project", nullptr};
const char* const Project::FieldGStatesBackFields[2] = {"project", nullptr};
const char* const Project::FieldBodyProtosBackFields[2] = {"project", nullptr};
const char* const Project::FieldBodiesBackFields[2] = {"project", nullptr};
const char* const Project::FieldJointsBackFields[2] = {"project", nullptr};
const char* const Project::FieldObjectsBackFields[2] = {"project", nullptr};
const char* const Project::FieldSensorsBackFields[2] = {"project", nullptr};
const char* const Project::FieldActionsBackFields[2] = {"project", nullptr};
const char* const Project::FieldPortDrvsBackFields[2] = {"project", nullptr};
const char* const Project::FieldBuffersBackFields[2] = {"project", nullptr};
const char* const Project::FieldOperationsBackFields[2] = {"project", nullptr};
const char* const Project::FieldProductsBackFields[2] = {"parent", nullptr};
const char* const Project::FieldProcessesBackFields[2] = {"parent", nullptr};
const char* const Project::FieldResourcesBackFields[2] = {"parent", nullptr};
const char* const Project::FieldLibFilePathsBackFields[2] = {"project", nullptr};

#define KO_PROJECT_LISTS                                                                                            \
    dataFilePaths(*this, FieldDataFilePaths, FieldDataFilePathsBackFields, 0),                                      \
        materials(*this, FieldMaterials, FieldMaterialsBackFields, 0),                                              \
        textures(*this, FieldTextures, FieldTexturesBackFields, 0),                                                 \
        gStates(*this, FieldGStates, FieldGStatesBackFields, 0),                                                    \
        bodyProtos(*this, FieldBodyProtos, FieldBodyProtosBackFields, 0),                                           \
        bodies(*this, FieldBodies, FieldBodiesBackFields, 0), joints(*this, FieldJoints, FieldJointsBackFields, 0), \
        objects(*this, FieldObjects, FieldObjectsBackFields, 0),                                                    \
        sensors(*this, FieldSensors, FieldSensorsBackFields, 0),                                                    \
        actions(*this, FieldActions, FieldActionsBackFields, 0),                                                    \
        portDrvs(*this, FieldPortDrvs, FieldPortDrvsBackFields, 0),                                                 \
        buffers(*this, FieldBuffers, FieldBuffersBackFields, 0),                                                    \
        operations(*this, FieldOperations, FieldOperationsBackFields, 0),                                           \
        products(*this, FieldProducts, FieldProductsBackFields, 0),                                                 \
        processes(*this, FieldProcesses, FieldProcessesBackFields, 0),                                              \
        resources(*this, FieldResources, FieldResourcesBackFields, 0)

Project::Project()
    : noData(*this, FieldNoData, 0, false),
      fileDir(*this, FieldFileDir, Field::FlagTransient),
      KO_PROJECT_LISTS,
      vcdMat(*this, FieldVCDMat, 0, -1),
      vcdMatDataFilePath(*this, FieldVCDMatDataFilePath),
      disableVCD(*this, FieldDisableVCD, 0, false),
      vcdMode(*this, FieldVCDMode, 0, 0),
      vcdEps(*this, FieldVCDEps, 0, 0.0),
      assistance(*this, FieldAssistance),
      extTimeInPort(*this, FieldExtTimeInPort),
      extTimeScale(*this, FieldExtTimeScale, 0, 1.0),
      extTimeOffset(*this, FieldExtTimeOffset, 0, 0.0),
      libFilePaths(*this, FieldLibFilePaths, FieldLibFilePathsBackFields, 0) {
    init();
}

Project::Project(const Project& src)
    : Class(src),
      noData(*this, FieldNoData, 0, src.noData.get()),
      fileDir(*this, FieldFileDir, Field::FlagTransient, src.fileDir.get()),
      KO_PROJECT_LISTS,
      vcdMat(*this, FieldVCDMat, 0, src.vcdMat.get()),
      vcdMatDataFilePath(*this, FieldVCDMatDataFilePath),
      disableVCD(*this, FieldDisableVCD, 0, src.disableVCD.get()),
      vcdMode(*this, FieldVCDMode, 0, src.vcdMode.get()),
      vcdEps(*this, FieldVCDEps, 0, src.vcdEps.get()),
      assistance(*this, FieldAssistance, 0, src.assistance.get()),
      extTimeInPort(*this, FieldExtTimeInPort),
      extTimeScale(*this, FieldExtTimeScale, 0, src.extTimeScale.get()),
      extTimeOffset(*this, FieldExtTimeOffset, 0, src.extTimeOffset.get()),
      libFilePaths(*this, FieldLibFilePaths, FieldLibFilePathsBackFields, 0) {
    init();
}

#undef KO_PROJECT_LISTS

Project::~Project() {
    // Before anything goes: a listed object may outlive the project.
    const std::pair<List, const std::vector<std::uint32_t>*> lists[] = {
        {List::Bodies, &connections_.bodyConnections},
        {List::Joints, &connections_.jointConnections},
        {List::Objects, &connections_.objectConnections}};
    for (const auto& [list, ids] : lists) {
        const MFieldRefDblLink& field = list == List::Bodies   ? static_cast<const MFieldRefDblLink&>(bodies)
                                        : list == List::Joints ? static_cast<const MFieldRefDblLink&>(joints)
                                                               : static_cast<const MFieldRefDblLink&>(objects);
        for (std::uint64_t i = 0; i < ids->size() && i < field.getNum(); ++i)
            if (SignalT<SigVoidData>* s = (*ids)[i] ? boundSignalOf(list, field.get(i).getClass()) : nullptr)
                s->disconnect((*ids)[i]);
    }
}

SignalT<SigVoidData>* Project::boundSignalOf(List list, Ko::Class* value) {
    if (list == List::Bodies) {
        if (auto* b = Ko::detail::castDynamic<Body>(value)) return &b->sigBoundSet;
    } else if (list == List::Joints) {
        if (auto* j = Ko::detail::castDynamic<Joint>(value)) return &j->sigBoundSet;
    } else if (auto* o = Ko::detail::castDynamic<Ko::Tesu::Kest::Object>(value)) {
        return &o->sigBoundSet;
    }
    return nullptr;
}

void Project::init() {
    // The slots live as long as the fields, members of this object.
    fileDir.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData& d) { onFileDirSigSet(d); });
    bodies.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData& d) { onListSigReplace(List::Bodies, d); });
    joints.sigReplace.connect([this](const MFieldRefDblLink::SigReplaceData& d) { onListSigReplace(List::Joints, d); });
    objects.sigReplace.connect(
        [this](const MFieldRefDblLink::SigReplaceData& d) { onListSigReplace(List::Objects, d); });
    products.sigReplace.connect(
        [this](const MFieldPtrDblLink::SigReplaceData& d) { onRolesSigReplace(products, d, RoleProduct); });
    resources.sigReplace.connect(
        [this](const MFieldPtrDblLink::SigReplaceData& d) { onRolesSigReplace(resources, d, RoleResource); });
}

const Ko::Kest::ClassInfo& Project::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Project::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Project::getClassId() const { return ClassId::Project; }

RefT<DataClass> Project::getProject() const { return RefT<DataClass>(const_cast<Project*>(this)); }

void Project::onFileDirSigSet(const Ko::Kest::FieldString::SigSetData& data) {
    if (data.oldValue == fileDir.get()) return;
    const std::string n = makeDir(fileDir.get());
    if (n != fileDir.get()) fileDir.set(n);
}

namespace {

constexpr std::uint64_t NoBody = ~std::uint64_t(0);

/// For a change of a list that puts some of the entries it replaced back
/// (a removal of several bodies far apart is one such change), the new
/// index of every old one, NoBody for those that left; empty when none came
/// back. The first place of an object among the old entries takes its first
/// place among the new ones. New entries that are some of the old ones in
/// their order (as after such a removal) are matched in one walk over both: the list holds no object twice, so each new entry is
/// the next old one equal to it. Otherwise the list's object index, which
/// lists the new entries already, finds them: one look-up per old entry,
/// where a hash map of its own would make and free a node per entry of a
/// big change.
std::vector<std::uint64_t> newIndexOfOld(const MFieldRefDblLink& list, const MFieldRefDblLink::SigReplaceData& d) {
    const std::uint64_t p = d.index, r = d.numOld, n = d.numNew;
    if (!d.oldValues || r == 0 || n == 0) return {};
    std::vector<std::uint64_t> map;
    std::vector<bool> taken;
    const std::uint64_t numOld = list.getNum() - n + r;
    const auto unchangedAround = [&] {
        map.assign(numOld, NoBody);
        for (std::uint64_t i = 0; i < p; ++i) map[i] = i;
        for (std::uint64_t i = p + r; i < numOld; ++i) map[i] = i - r + n;
    };
    if (n <= r && p + n <= list.getNum()) {
        std::uint64_t j = 0;
        for (std::uint64_t k = 0; k < r && j < n; ++k) {
            const Ko::Class* value = list.get(p + j).getClass();
            if (!value) break;
            if (d.oldValues[k].getClass() != value) continue;
            if (map.empty()) unchangedAround();
            map[p + k] = p + j++;
        }
        if (j == n) return map;
        map.clear();
    }
    for (std::uint64_t k = 0; k < r; ++k) {
        if (!d.oldValues[k].getClass()) continue;
        const std::uint64_t j = list.findIndex(d.oldValues[k], p);
        if (j >= p + n || j >= list.getNum()) continue;
        if (map.empty()) {
            unchangedAround();
            taken.assign(n, false);
        }
        // A later place of an object among the old entries leaves.
        if (taken[j - p]) continue;
        taken[j - p] = true;
        map[p + k] = j;
    }
    return map;
}

/// The square matrix of `size` rows over the new indices of `map` of the
/// rows and columns of `m`: an element stays when its row and its column
/// have one. Each kept row is copied in the runs of columns that stay
/// together, or, when that would be more copies than the matrix has bits
/// set (bodies far apart left), bit by bit from its set bits: the work is
/// the old matrix's words and the fewer of the two.
MatrixT<bool> remapSquare(const MatrixT<bool>& m, const std::vector<std::uint64_t>& map, std::uint64_t size) {
    using Word = MatrixT<bool>::Word;
    MatrixT<bool> out(size, size);
    const std::uint64_t cols = m.getNumColumns();
    const MatrixT<bool>::Words& words = m.getWords();
    struct Run {
        std::uint64_t from, to, length;
    };
    std::vector<Run> runs;
    for (std::uint64_t c = 0; c < cols; ++c) {
        if (map[c] == NoBody) continue;
        if (!runs.empty() && runs.back().from + runs.back().length == c &&
            runs.back().to + runs.back().length == map[c])
            ++runs.back().length;
        else
            runs.push_back({c, map[c], 1});
    }
    std::uint64_t rows = 0, setBits = 0;
    for (std::uint64_t r = 0; r < cols; ++r) rows += map[r] != NoBody;
    for (Word w : words) setBits += std::uint64_t(std::popcount(w));
    if (rows * runs.size() <= setBits) {
        for (std::uint64_t row = 0; row < cols; ++row)
            if (const std::uint64_t to = map[row]; to != NoBody)
                for (const Run& run : runs) out.copyBits(to * size + run.to, m, row * cols + run.from, run.length);
        return out;
    }
    for (std::uint64_t row = 0; row < cols; ++row) {
        const std::uint64_t to = map[row];
        if (to == NoBody) continue;
        const std::uint64_t first = row * cols, end = first + cols;
        for (std::uint64_t w = first / 64; w * 64 < end; ++w) {
            Word bits = words[w];
            if (w * 64 < first) bits &= ~Word(0) << (first - w * 64);
            if (end - w * 64 < 64) bits &= (Word(1) << (end - w * 64)) - 1;
            for (; bits; bits &= bits - 1) {
                const std::uint64_t col = w * 64 + std::uint64_t(std::countr_zero(bits)) - first;
                if (map[col] != NoBody) out.set(to, map[col], true);
            }
        }
    }
    return out;
}

/// The square matrix `m` with its rows and columns p to p + k - 1 taken out
/// and n rows and columns of false put in their place, in one pass.
MatrixT<bool> spliceSquare(const MatrixT<bool>& m, std::uint64_t p, std::uint64_t k, std::uint64_t n) {
    const std::uint64_t cols = m.getNumColumns();
    const std::uint64_t size = cols - k + n;
    MatrixT<bool> out(size, size);
    for (std::uint64_t row = 0; row < cols; ++row) {
        if (row >= p && row < p + k) continue;
        const std::uint64_t to = row < p ? row : row - k + n;
        out.copyBits(to * size, m, row * cols, p);
        out.copyBits(to * size + p + n, m, row * cols + p + k, cols - p - k);
    }
    return out;
}

/// Keeps one collision matrix in step with a change of "bodies" at p that
/// replaced r of the numOld bodies by n (`kept`: see newIndexOfOld). The
/// matrix holds the bits of the first bodies, square; `appended` bodies
/// follow whose rows and columns are all false and are made only when the
/// matrix is read (Project::grownVCDMat), so that a change among them costs
/// nothing and a change among the held ones costs the held bits once.
/// False when the matrix is not of that shape: the caller then changes it
/// row by row.
bool reshapeVCDMat(MatrixT<bool>& held, std::uint64_t& appended, std::uint64_t numOld, std::uint64_t p, std::uint64_t r,
                   std::uint64_t n, const std::vector<std::uint64_t>& kept) {
    const std::uint64_t m = held.getNumColumns();
    if (held.getNumRows() != m || m + appended != numOld || p + r > numOld) return false;
    if (p >= m) {
        appended = appended - r + n;
        return true;
    }
    if (!kept.empty()) {
        // The new rows up to the last that comes from a held one; the rest
        // hold nothing.
        std::uint64_t size = 0;
        for (std::uint64_t i = 0; i < m; ++i)
            if (kept[i] != NoBody) size = std::max(size, kept[i] + 1);
        held = remapSquare(held, kept, size);
        appended = numOld - r + n - size;
        return true;
    }
    const std::uint64_t heldGone = std::min(r, m - p);
    if (p + heldGone == m) {
        // The change reaches past the held bodies: they end at p, and the
        // new ones join the false ones after them.
        held.resize(p, p);
        appended = appended - (r - heldGone) + n;
    } else {
        held = spliceSquare(held, p, heldGone, n);
    }
    return true;
}

} // namespace

void Project::onListSigReplace(List list, const MFieldRefDblLink::SigReplaceData& data) {
    std::vector<std::uint32_t>& conns = list == List::Bodies   ? connections_.bodyConnections
                                        : list == List::Joints ? connections_.jointConnections
                                                               : connections_.objectConnections;
    const MFieldRefDblLink& field = list == List::Bodies   ? static_cast<const MFieldRefDblLink&>(bodies)
                                    : list == List::Joints ? static_cast<const MFieldRefDblLink&>(joints)
                                                           : static_cast<const MFieldRefDblLink&>(objects);
    const bool wasChanged = boundsChanged_;
    const std::uint64_t p = data.index, r = data.numOld, n = data.numNew;
    // Entries that the change puts back keep their connections (by new
    // position from p): a change that keeps most of a big list, as
    // destroying half of its bodies, would otherwise disconnect and connect
    // each of them again, freeing and making a slot per entry.
    const std::vector<std::uint64_t> kept = newIndexOfOld(field, data);
    std::vector<std::uint32_t> carried(kept.empty() ? 0 : n);
    for (std::uint64_t k = r; k-- > 0;) {
        if (p + k < conns.size() && conns[p + k]) {
            if (!kept.empty() && kept[p + k] != NoBody)
                carried[kept[p + k] - p] = conns[p + k];
            else if (SignalT<SigVoidData>* s =
                         data.oldValues ? boundSignalOf(list, data.oldValues[k].getClass()) : nullptr)
                s->disconnect(conns[p + k]);
        }
        if (data.oldValues && data.oldValues[k].getClass()) boundsChanged_ = true;
    }
    if (list == List::Bodies) {
        // Bodies that the change puts back keep their collision settings.
        const std::uint64_t numOld = field.getNum() - n + r;
        for (int i = 0; i < 2; ++i) {
            MatrixT<bool>& held = i == 0 ? vcdMat_ : libVCDMat_;
            std::uint64_t& appended = i == 0 ? vcdMatAppended_ : libVCDMatAppended_;
            if (reshapeVCDMat(held, appended, numOld, p, r, n, kept)) continue;
            MatrixT<bool>& m = grownVCDMat(i == 1);
            m.removeRows(p, r);
            m.removeColumns(p, r);
            m.insertColumns(p, n);
            m.insertRows(p, n);
        }
    }
    const std::uint64_t pos = std::min<std::uint64_t>(p, conns.size());
    if (r > n) {
        const std::uint64_t end = std::min<std::uint64_t>(pos + (r - n), conns.size());
        conns.erase(conns.begin() + std::ptrdiff_t(pos), conns.begin() + std::ptrdiff_t(end));
    } else if (n > r) {
        const std::uint64_t at = std::min<std::uint64_t>(pos + r, conns.size());
        conns.insert(conns.begin() + std::ptrdiff_t(at), std::size_t(n - r), 0u);
    }
    auto onBound = [this](const SigVoidData&) { onMemberSigBoundSet(); };
    for (std::uint64_t i = p; i < p + n && i < field.getNum(); ++i) {
        std::uint32_t slot = carried.empty() ? 0 : carried[i - p];
        if (!slot)
            if (SignalT<SigVoidData>* s = boundSignalOf(list, field.get(i).getClass()))
                slot = s->connect(onBound).getId();
        if (slot) boundsChanged_ = true;
        conns[i] = slot;
    }
    if (list != List::Objects)
        for (std::uint64_t i = p; i < field.getNum(); ++i) {
            Ko::Class* value = field.get(i).getClass();
            if (list == List::Bodies) {
                if (auto* b = Ko::detail::castDynamic<Body>(value)) b->setI(i);
            } else if (auto* j = Ko::detail::castDynamic<Joint>(value)) {
                j->setI(i);
            }
        }
    if (list == List::Bodies) sigVCDMat.emit(SigVoidData());
    if (!wasChanged && boundsChanged_) sigBoundSet.emit(SigVoidData());
}

MatrixT<bool>& Project::grownVCDMat(bool lib) const {
    MatrixT<bool>& m = lib ? libVCDMat_ : vcdMat_;
    std::uint64_t& appended = lib ? libVCDMatAppended_ : vcdMatAppended_;
    if (appended) {
        const std::uint64_t size = m.getNumColumns() + appended;
        m.resize(size, size);
        appended = 0;
    }
    return m;
}

void Project::onRolesSigReplace(const MFieldPtrDblLink& list, const MFieldPtrDblLink::SigReplaceData& data, int role) {
    for (std::uint64_t k = data.numOld; k-- > 0;)
        if (auto* o = dynamic_cast<Ko::Tesu::Kest::Object*>(data.oldValues ? data.oldValues[k].getClass() : nullptr))
            o->setRole(RoleNone);
    for (std::uint64_t i = data.index; i < data.index + data.numNew && i < list.getNum(); ++i)
        if (auto* o = dynamic_cast<Ko::Tesu::Kest::Object*>(list.get(i).getClass())) o->setRole(Role(role));
}

void Project::onMemberSigBoundSet() {
    const bool was = boundsChanged_;
    boundsChanged_ = true;
    if (!was) sigBoundSet.emit(SigVoidData());
}

BSphereT<float>& Project::getBSphere() {
    if (boundsChanged_) {
        bSphere_ = BSphereT<float>();
        for (const auto& v : bodies.get())
            if (auto* b = dynamic_cast<Body*>(v.getClass())) bSphere_.add(b->getBSphere());
        for (const auto& v : joints.get())
            if (auto* j = dynamic_cast<Joint*>(v.getClass())) bSphere_.add(j->getBSphere());
        for (const auto& v : objects.get())
            if (auto* o = dynamic_cast<Ko::Tesu::Kest::Object*>(v.getClass())) bSphere_.add(o->getBSphere());
        boundsChanged_ = false;
    }
    return bSphere_;
}

void Project::monitorDataModification() {
    for (const auto& v : bodyProtos.get())
        if (auto* p = dynamic_cast<BodyProto*>(v.getClass())) p->connectSigGeoHandler();
    for (const auto& v : textures.get())
        if (auto* t = dynamic_cast<Texture*>(v.getClass())) t->connectSigImgHandler();
    if (!connections_.vcdMatConnection.isConnected())
        connections_.vcdMatConnection = sigVCDMat.connect([this](const SigVoidData&) { onSigVCDMat(); });
}

void Project::onSigVCDMat() { vcdMatDataFilePath.set(PtrT<Ko::Kest::Object>()); }

} // namespace Ko::Tesu::Kest
