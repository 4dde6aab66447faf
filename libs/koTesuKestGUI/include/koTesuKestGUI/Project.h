// The mirror of a whole simulation project shown in the editor view, and
// the model side of dropping objects onto fields.
//
// The project mirror keeps the mirrors of the project's bodies and buffers
// alive and in step with its "bodies" and "buffers" fields, passes their
// updates on and forwards painting, picking, highlight clearing and
// bounding spheres to the buffer labels, the only 2-D items a project
// shows. GUI thread only.
#pragma once

#include <koTesuKestGUI/Buffer.h>

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koKest/Path.h>

#include <Qt>

#include <cstddef>
#include <vector>

namespace Ko::Tesu::Kest {
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class Project : public Class {
public:
    Project(View3d& view, ClassMap& map, Kest::Project& project);
    ~Project() override;

    PtrT<Kest::Project> get() const;
    /// Index for index with the project's fields; null where a value has no
    /// mirror.
    const std::vector<RefT<Body>>& getBodies() const noexcept { return bodies_; }
    const std::vector<RefT<Buffer>>& getBuffers() const noexcept { return buffers_; }

    /// Setting highlights no label; clearing recursively clears every
    /// label's bit.
    void setHighlight(GL::HLMode mode, bool on, bool recursive) override;
    /// The labels, while buffers are drawn.
    void paint(Context& ctx) override;
    void paintHL(Context& ctx) override;
    void pick(int x, int y, Pick::Context& ctx, std::vector<RefT<DataClass>>& hits) const override;
    /// The union of the labels' spheres.
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    void onKestProjectBodiesSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew);
    void onKestProjectBuffersSigReplace(std::uint64_t index, std::uint64_t numOld, std::uint64_t numNew);
    void onGUIDataClassSigUpdate() { sigUpdate.emit(SigVoidData()); }

    std::vector<RefT<Body>> bodies_;
    std::vector<RefT<Buffer>> buffers_;
    Signal::Connection bodiesConnection_;
    Signal::Connection buffersConnection_;
    std::vector<Signal::Connection> bodyConnections_;
    std::vector<Signal::Connection> bufferConnections_;
};

/// Links dropped objects into `field`, for a move or link action only: a
/// pointer field takes the first object its can-set accepts; a pointer
/// multi-field takes them all at `index` (at the end beyond it), in one
/// replace. Other fields and actions are left alone; errors of the field
/// operations pass on.
void drop(Qt::DropAction action, const std::vector<RefT<Ko::Kest::Object>>& objects, const RefT<Ko::Kest::Field>& field,
          std::size_t index);
/// The same onto the field of every field path; nothing when `ignore`.
void drop(Qt::DropAction action, const std::vector<RefT<Ko::Kest::Object>>& objects, bool ignore,
          const std::vector<Ko::Kest::Path>& paths, std::size_t index);

} // namespace Ko::Tesu::Kest::GUI
