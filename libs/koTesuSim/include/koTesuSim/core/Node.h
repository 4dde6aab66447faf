// Simulation nodes: the bodies, joints, objects, buffers, operations, port
// drivers, sensors and controllers of a compiled project, and the project
// itself. Values of the node types point to them.
#pragma once

#include <koTesuSim/core/Class.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/StateTable.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/core/TypeId.h>
#include <koUtil/Flags.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Kest {
struct ClassInfo;
}

namespace Ko::Tesu::Sim {

class Project;
class ProjectImg;

/// Base of every simulation node. A node keeps its states in a table by name,
/// stamps the step of its latest change, carries the preview and override
/// marks of viewer edits, and links an original node with its images: the
/// copies of it in the project images that viewers read. An original node
/// and all of its images share one table of the images, one slot per image
/// index.
class Node : public Class, public Flags {
public:
    using States = StateTable;

    static const char* const StateId;       //!< "id"
    static const char* const StateName;     //!< "name"
    static const char* const StateVisible;  //!< "visible"
    static const char* const StateOrigin;   //!< "origin"
    static const char* const StateInstance; //!< "instance"

    /// A cell's nodes are walked by the thousand in every step: their
    /// blocks are packed in the order in which they were made.
    static void* operator new(std::size_t size) { return newPooled(size); }
    static void operator delete(void* block, std::size_t size) noexcept { deletePooled(block, size); }

    /// The node that this image mirrors; empty on an original node.
    const RefT<Node>& getImgOrig() const noexcept { return imgOrig_; }
    /// The image of this node's original at `index`; null where none was
    /// made, on a project node and for an index beyond the image count.
    Node* getImg(unsigned index) const noexcept;
    /// The address of the original node; equal for a node and its images.
    const void* getImgOrigKey() const noexcept {
        const Ko::Class* orig = imgOrig_.getClass();
        return orig ? static_cast<const Node*>(orig) : this;
    }
    const States& getStates() const noexcept { return states_; }
    /// The number the node got when it was made: higher for every later
    /// node of the process, images and copies included, and never reused.
    /// Sets of nodes that are walked are ordered by it (ByCreation), so
    /// that equal runs walk them in equal order.
    std::uint64_t getCreationNumber() const noexcept { return creationNumber_; }
    const Step& getStep() const noexcept { return step_; }
    bool isPreview() const noexcept { return (editFlags_ & EditPreview) != 0; }
    bool isOverride() const noexcept { return (editFlags_ & EditOverride) != 0; }
    /// A project's count of raised node stamps and marks set: while it
    /// stays, no state of its nodes was written at a step newer than its
    /// node's stamp, and no node was marked.
    std::uint64_t getChanges() const noexcept { return changes_; }
    /// The simulation project of an original node, the project image of an
    /// image node, the node itself for a project.
    Project& getProject() const noexcept;

    StateT<TypePrimT<TypeIdString>>& getStateId() noexcept { return stateId_; }
    const StateT<TypePrimT<TypeIdString>>& getStateId() const noexcept { return stateId_; }
    StateT<TypePrimT<TypeIdString>>& getStateName() noexcept { return stateName_; }
    const StateT<TypePrimT<TypeIdString>>& getStateName() const noexcept { return stateName_; }

    /// Copies the heap states of `source` (another node) into this node, in
    /// their order of creation; member states stay as they are.
    void copyStates(const Node& source);

    /// Makes the image of this node for `image` at `index`, with the states
    /// of this node copied; the project answers an empty reference.
    virtual RefT<Node> cloneImg(ProjectImg& image, unsigned index) = 0;
    /// The type under which expressions refer to nodes of the class.
    virtual TypeId getTypeId() const = 0;
    /// Brings this image node up to date from `source`.
    virtual void updateImg(const Node& source) = 0;

protected:
    /// A node compiled into `project`, at its manager's current step, with
    /// read-only "id" and "name".
    Node(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// A node of a trace being decoded: empty, writable "id" and "name".
    Node(Project& project, const SrcRef& srcRef);
    /// A new original node in the project of `other`, at its step.
    Node(const Node& other);
    /// A project node: its own project, without an image table.
    Node(const Step& step, const SrcRef& srcRef, const std::string& id, const std::string& name);
    /// The image of `source` in `image` at `index`, at step 0; it takes the
    /// slot `index` of the shared table.
    Node(const Node& source, ProjectImg& image, unsigned index);
    ~Node() override;

    Node& operator=(const Node&) = delete;

    /// Sets the stamp, also to an older step, and raises the project's stamp
    /// when it is older.
    void setStep(const Step& step) noexcept;
    void setPreview() noexcept;
    void setOverride() noexcept;
    void clearPreview() noexcept { editFlags_ &= ~EditPreview; }
    void clearOverride() noexcept { editFlags_ &= ~EditOverride; }

    /// Registers "id" and "name" under `classInfo`, once per record.
    static void initBuiltInStatesDB(const Ko::Kest::ClassInfo& classInfo);

private:
    friend class State;
    friend class Project;
    friend class ProjectImg;

    /// The compiler's and the decoder's node.
    Node(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool readOnly);

    struct ImgTag {};
    /// The image constructor's work, with the image seen as a project: the
    /// project image's own constructor builds its node part through it.
    Node(const Node& source, Project& image, unsigned index, ImgTag);

    /// The next creation number of the process.
    static std::uint64_t newCreationNumber() noexcept;

    static constexpr std::uint8_t EditPreview = 1;
    static constexpr std::uint8_t EditOverride = 2;

    // First, so that every constructor takes its number before anything can
    // fail.
    const std::uint64_t creationNumber_ = newCreationNumber();
    Node* project_; // a Project; seen as a node while it is being built
    RefT<Node> imgOrig_;
    std::unique_ptr<Node*[]> imgsOwned_; // an original node's table
    Node** imgs_ = nullptr;
    unsigned numImgs_ = 0;  // length of the table
    unsigned imgIndex_ = 0; // an image node's slot
    States states_;
    std::vector<RefT<State>> ownedStates_;
    Step step_;
    // A project's count of changes to its nodes' stamps and of marks set on
    // them: while it stays, no node became newer or marked, and an image
    // update need not look at the nodes again.
    std::uint64_t changes_ = 0;
    std::uint8_t editFlags_ = 0;
    StateT<TypePrimT<TypeIdString>> stateId_;
    StateT<TypePrimT<TypeIdString>> stateName_;
};

/// Registers the built-in states of every node class with the model's
/// registry. Runs once while the library loads; later calls do nothing.
void initBuiltInStatesDB();

} // namespace Ko::Tesu::Sim
