// Sensors: nodes that watch buffers, bodies and tracks.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

// Looks up the nodes of what the sensor watches, so buffers, bodies, tracks and joints must be
// compiled before it. Each case resolves one main link and a list of further nodes, and the node
// made from them is registered at the end.
void Compiler::compileSensor(Kest::Sensor& sensor) {
    if (sensor.disable.get()) return;
    Project& sim = manager.getProject();
    const SrcRef src = makeSrcRef(sensor);
    const std::string& id = sensor.id.get();
    const std::string& name = sensor.name.get();
    // The starting point for telling errors of this sensor from those reported earlier.
    const std::uint32_t numErrors = errors.getNum();
    RefT<Node> node;
    switch (sensor.getClassId()) {
        case Kest::ClassId::SensorBuffer: {
            const auto& s = static_cast<const Kest::SensorBuffer&>(sensor);
            Buffer* main = resolveLink<Kest::Buffer, Buffer>(s, s.buffer.get().get(), Kest::SensorBuffer::FieldBuffer);
            // Collected even if the main link failed, so that faults in both are reported in one
            // compile.
            const auto list = collectNodes<Kest::Buffer, Buffer>(s.buffers, false);
            // The pointer test keeps the dereference below valid. The error count also stops the
            // sensor when only the list had a fault, rather than letting it watch fewer buffers
            // than the model names.
            if (main && errors.getNum() == numErrors)
                node =
                    new SensorBuffer(sim, src, id, name, *main, s.threshold.get(), s.checkAll.get(), list, s.on.get());
            break;
        }
        case Kest::ClassId::SensorDistance: {
            const auto& s = static_cast<const Kest::SensorDistance&>(sensor);
            Body* main = resolveLink<Kest::Body, Body>(s, s.body.get().get(), Kest::SensorDistance::FieldBody);
            const auto list = collectNodes<Kest::Body, Body>(s.bodies, false);
            // As for buffers, a fault in either the body or the list means no node.
            if (main && errors.getNum() == numErrors)
                node = new SensorDistance(sim, src, id, name, *main, s.threshold.get(), s.checkAll.get(), list,
                                          s.on.get());
            break;
        }
        case Kest::ClassId::SensorTrack: {
            const auto& s = static_cast<const Kest::SensorTrack&>(sensor);
            Track* main = resolveLink<Kest::Track, Track>(s, s.track.get().get(), Kest::SensorTrack::FieldTrack);
            // Without a track there is nothing to build, and the null pointer must not reach the
            // dereference below.
            if (!main) return;
            // The model's list holds track joints, but their nodes are looked up as the general
            // Joint.
            node = new SensorTrack(sim, src, id, name, *main, s.value1.get(), s.value2.get(), s.checkAll.get(),
                                   collectNodes<Kest::JointTrack, Joint>(s.joints, false), s.on.get());
            break;
        }
        case Kest::ClassId::SensorVolumeCollision: {
            const auto& s = static_cast<const Kest::SensorVolumeCollision&>(sensor);
            Body* main = resolveLink<Kest::Body, Body>(s, s.body.get().get(), Kest::SensorVolumeCollision::FieldBody);
            const auto list = collectNodes<Kest::Body, Body>(s.bodies, false);
            // Same condition as for the distance sensor; this sensor has no threshold to pass on.
            if (main && errors.getNum() == numErrors)
                node = new SensorVolumeCollision(sim, src, id, name, *main, s.checkAll.get(), list, s.on.get());
            break;
        }
        // Other sensor classes are passed over without a message.
        default: return;
    }
    // Still null when a case refused to build. The sensor then has no entry, and a later lookup
    // does not find it.
    if (node) addNode(sensor, node);
}

} // namespace Ko::Tesu::Sim
