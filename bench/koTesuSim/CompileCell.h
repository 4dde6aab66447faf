// The generated cell of the compile and growth benchmarks: resource objects
// of a static base and a chain of nine revolute links, 100 shared prototypes
// with collision trees, the collision bits of neighbouring bodies set, two
// declared states a body and tracks of three segments with a track joint
// each. Each object also brings the automation of its arm: a Source, a
// Transfer and a Sink over two buffers, a drive of its first joint and a
// sensor on its second buffer, and a script with two defines; every body's
// double state has a value expression. The cell is saved once into a
// scratch folder, from which it can be loaded again and again.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/TempFolder.h>
#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/io/TesuImporter.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <support/VCDShapes.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace koBench {

namespace cell {

namespace K = Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using V = Ko::Vector3T<double>;
namespace fs = std::filesystem;

// Takes a typed reference to the one pointer type that the model's lists and reference properties
// accept here, so one call form serves bodies, joints, buffers and actions alike.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// `prefix` followed by the number (built by appending, which GCC 12's
/// restrict warning accepts at -O3).
inline std::string numbered(const char* prefix, long long n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
}

// A 4x4 matrix written row by row: no rotation, with the offset in the last column, so x, y and z
// land at indexes 3, 7 and 11.
inline std::vector<double> translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

/// A scratch folder for project files, removed with them, and the importer
/// and exporter of the model's classes.
struct ProjectFiles {
    // The declaration order matters: members are built from top to bottom, and errors is made from
    // log, importer and exporter from classes.
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{
        new Ko::Kest::Xml::Importer("tesu", "Tesu", K::xmlImporterFileExts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{
        new Ko::Kest::Xml::Exporter("tesu", "Tesu", K::xmlImporterFileExts, classes)};
    fs::path dir;

    // The process id keeps benchmarks that run at the same time apart, and the name keeps two
    // cells of one process apart: the runs of 1000 and 10000 bodies get folders ending in
    // _cell1000 and _cell10000. Two live objects of the same name would share a folder, and the
    // first one destroyed would delete it for both.
    explicit ProjectFiles(const std::string& name) {
        K::init(*importer);
        dir = fs::path(KoTest::tempFolder()) / numbered("ko_bench_", ::getpid()).append("_").append(name);
        fs::create_directories(dir);
    }
    ~ProjectFiles() { fs::remove_all(dir); }
    // A copy would remove the folder in its destructor while the first object still uses it.
    ProjectFiles(const ProjectFiles&) = delete;
    ProjectFiles& operator=(const ProjectFiles&) = delete;

    RefT<K::Project> load(const std::string& file) { return K::load(*importer, file, errors, progress); }
};

/// The generated cell of `numBodies` bodies, saved once into a scratch
/// folder, and the importer that loads it.
struct CompileCell : ProjectFiles {
    std::string path;

    // The base is built first, so the folder exists before the file is saved. The project made
    // here is dropped when the constructor ends; what remains is the file, and users of the cell
    // work on what load() reads back.
    explicit CompileCell(int numBodies) : ProjectFiles(numbered("cell", numBodies)) {
        path = (dir / "cell.tesu").string();
        RefT<K::Project> p = make(numBodies);
        K::save(*exporter, *p, path, errors, progress);
    }

    // This overload hides the base's load(file), so the call has to name the base.
    RefT<K::Project> load() { return ProjectFiles::load(path); }

    // Builds ten bodies for each object and adds the stand, its part and the tracks on top, so the
    // list is longer than numBodies: 1000 gives 100 objects and 10 tracks, hence 2 + 1000 + 20 =
    // 1022 bodies. The divisions round down: below 10 there is no object, below 100 no track.
    static RefT<K::Project> make(int numBodies) {
        RefT<K::Project> p(new K::Project());
        std::vector<RefT<K::BodyProto>> protos;
        // The second argument grows from 0.1 to 1.09, so no two prototypes are built from the same
        // numbers.
        for (int i = 0; i < 100; ++i) {
            RefT<K::BodyProto> proto = Ko::Tesu::Sim::TestSupport::makeProto(
                Ko::Tesu::Sim::TestSupport::cubeTriangles(-0.1f, 0.1f + 0.01f * i));
            p->bodyProtos.add(ptr(proto));
            protos.push_back(proto);
        }
        // Makes a body and adds it to the project; adding it to an object as well is left to the
        // caller. The index gives both name and prototype, so b0, b100 and b200 share the first
        // prototype.
        const auto body = [&](int index, const std::vector<double>& mat, bool fix) {
            RefT<K::Body> b(new K::Body());
            b->name.set(numbered("b", index));
            b->mat.set(mat);
            b->fix.set(fix);
            b->role.set(1);
            b->bodyProto.set(ptr(protos[std::size_t(index) % protos.size()]));
            p->bodies.add(ptr(b));
            for (const char* type : {"int32", "double"}) {
                RefT<K::State> s(new K::State());
                std::string name("s");
                name += type;
                s->name.set(name);
                s->type.set(type);
                // The comparison goes through std::string because type is a plain character
                // pointer, where == would compare addresses. The expression gives 3.25.
                if (std::string(type) == "double") s->value.set("1.5 * 2 + 0.25");
                b->states.add(ptr(s));
            }
            return b;
        };
        // The product that every Source copies.
        RefT<K::Body> stand(new K::Body());
        stand->fix.set(true);
        stand->role.set(1);
        stand->mat.set(translation(0, 10, 0));
        p->bodies.add(ptr(stand));
        RefT<K::Body> part(new K::Body());
        part->role.set(2);
        part->mat.set(translation(0, 10.5, 0));
        p->bodies.add(ptr(part));
        // Made once, before the objects, since each Source below refers to this same joint.
        RefT<K::JointAttach> product(new K::JointAttach());
        product->body1.set(ptr(stand));
        product->body2.set(ptr(part));
        p->joints.add(ptr(product));
        const auto buffer = [&](const RefT<K::Body>& resource) {
            RefT<K::Buffer> b(new K::Buffer());
            b->resource.set(ptr(resource));
            p->buffers.add(ptr(b));
            return b;
        };
        // Runs on through all the loops, so names stay unique: object o holds b(10 * o) to b(10 *
        // o + 9), and the carriages of the tracks take the numbers after the last object.
        int index = 0;
        for (int o = 0; o < numBodies / 10; ++o) {
            RefT<K::Object> object(new K::Object());
            object->name.set(numbered("o", o));
            p->objects.add(ptr(object));
            p->resources.add(ptr(object));
            RefT<K::Body> prev = body(index++, translation(3.0 * o, 0, 0), true);
            const RefT<K::Body> base = prev;
            object->bodies.add(ptr(prev));
            RefT<K::JointRevolute> first;
            for (int l = 1; l < 10; ++l) {
                RefT<K::Body> link = body(index++, translation(3.0 * o, 0.2 * l, 0), false);
                object->bodies.add(ptr(link));
                RefT<K::JointRevolute> j(new K::JointRevolute());
                // The joint sits at the position of the body before the link: link 1 is at y = 0.2
                // and its joint at y = 0.
                j->mat.set(translation(3.0 * o, 0.2 * (l - 1), 0));
                j->body1.set(ptr(prev));
                j->body2.set(ptr(link));
                p->joints.add(ptr(j));
                // Keeps the joint between base and link 1, which the drive moves, while prev walks
                // on to the end of the chain.
                if (!first) first = j;
                prev = link;
            }
            // After the loop prev is the ninth link, so parts enter at the base and leave at the
            // tip of the arm.
            const RefT<K::Buffer> in = buffer(base), out = buffer(prev);
            RefT<K::Source> source(new K::Source());
            source->product.set(ptr(product));
            source->outBuf.set(ptr(in));
            RefT<K::Transfer> transfer(new K::Transfer());
            transfer->inBuf.set(ptr(in));
            transfer->outBuf.set(ptr(out));
            RefT<K::Sink> sink(new K::Sink());
            sink->inBuf.set(ptr(out));
            // The vector's element type brings the three classes to their common base, so that one
            // loop can add them.
            for (const auto& op : std::vector<RefT<K::Operation>>{source, transfer, sink}) p->operations.add(ptr(op));
            RefT<K::CtrlJointAxis> drive(new K::CtrlJointAxis());
            drive->joint.set(ptr(first));
            drive->vMax.set(90);
            drive->aMax.set(180);
            RefT<K::SensorBuffer> sensor(new K::SensorBuffer());
            sensor->buffer.set(ptr(out));
            p->sensors.add(ptr(sensor));
            object->sensors.add(ptr(sensor));
            RefT<K::ActionScriptText> script(new K::ActionScriptText());
            RefT<K::ActionScriptDefineConst> speed(new K::ActionScriptDefineConst());
            speed->name.set("speed");
            speed->type.set("double");
            speed->text.set("0.5");
            RefT<K::ActionScriptDefineNode> arm(new K::ActionScriptDefineNode());
            arm->name.set("arm");
            arm->object.set(ptr(base));
            script->defines.add(ptr(speed));
            script->defines.add(ptr(arm));
            script->text.set("var here = this;\nvar t = 2 * getTime();\n");
            for (const auto& a : std::vector<RefT<K::Action>>{drive, script}) {
                p->actions.add(ptr(a));
                object->actions.add(ptr(a));
            }
        }
        for (int t = 0; t < numBodies / 100; ++t) {
            RefT<K::Track> track(new K::Track());
            track->role.set(1);
            track->fix.set(true);
            track->mat.set(translation(3.0 * t, -5, 0));
            // The numbers join the segments end to end: the line ends at (2, 0, 0), a quarter
            // circle about (2, 1, 0) leads to (3, 1, 0), and the curve goes on through (3, 2, 0)
            // and (3, 3, 0) to (3, 4, 0).
            track->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(2, 0, 0)))));
            track->segments.add(ptr(
                RefT<K::TrackArc>(new K::TrackArc(V(0, 0, 1), V(2, 1, 0), V(0, 0, 1), Ko::DegreeT<double>(90), 0))));
            track->segments.add(
                ptr(RefT<K::TrackBezier3>(new K::TrackBezier3(V(3, 4, 0), V(0, 0, 1), V(3, 2, 0), V(3, 3, 0)))));
            p->bodies.add(ptr(track));
            // The carriage starts at the track's own origin, and the joint below gets the same
            // matrix.
            RefT<K::Body> carriage = body(index++, translation(3.0 * t, -5, 0), false);
            RefT<K::JointTrack> j(new K::JointTrack());
            j->mat.set(translation(3.0 * t, -5, 0));
            j->body1.set(ptr(track));
            j->body2.set(ptr(carriage));
            p->joints.add(ptr(j));
        }
        // Comes after the last body is added, because the pairs are given by position in the
        // project's list.
        K::VCDMatrixManager vcd(*p);
        // Neighbours are meant in list order, not in space: the last link of one object is paired
        // with the base of the next, and b0 has position 2, behind the stand and the part. Writing
        // i + 1 on the left avoids subtracting from an unsigned count. 1022 bodies give 1021
        // pairs.
        for (std::uint64_t i = 0; i + 1 < p->bodies.getNum(); ++i) vcd.set(i, i + 1, true);
        vcd.commit();
        return p;
    }
};

} // namespace cell

using cell::CompileCell;
using cell::ProjectFiles;

} // namespace koBench
