// Project images: the copies of a running simulation that viewers read, and
// through which their edits travel back.
#pragma once

#include <koTesuSim/project/Project.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim {

/// The image of a manager's project for one image index. An image is brought
/// up to date from the simulation (update()) or from another image of the
/// same simulation (update(source)); on the way it carries the overrides,
/// previews and requests that a viewer left in it one image nearer to the
/// simulation.
///
/// No operation takes a lock. update() reads and writes the simulation, so it
/// must not overlap a step of the manager; update(source) writes into both
/// images, so the caller holds both.
class ProjectImg : public Project {
public:
    /// An empty image of the project of `manager` at `index`, which must be
    /// below the manager's image count; the first update fills it.
    ProjectImg(Manager& manager, unsigned index);
    ~ProjectImg() override;

    /// The index that this image's nodes take in their shared tables.
    unsigned getIndex() const noexcept { return index_; }
    /// The simulation project that the image mirrors.
    Project& getSimProject() const noexcept { return *project_; }

    /// Queues `request` and sets the image's override mark, so that the
    /// request travels toward the simulation with the next update from this
    /// image.
    void add(const RefT<Modify>& request);

    /// Brings the image up to date from the simulation project: the node
    /// lists are matched to the simulation's, newer states are copied in, and
    /// states marked as overrides are written into the simulation at the
    /// manager's current step. Leaves the image's requests where they are. An
    /// error of a simulation state's setter reaches the caller; what was not
    /// yet walked stays as it was.
    void update();
    /// Brings the image up to date from `source`, another image of the same
    /// simulation; overrides and previews move into `source`, and so do this
    /// image's requests, in their order. The image itself as `source`
    /// changes nothing.
    void update(ProjectImg& source);

    using Node::clearOverride;
    using Node::clearPreview;

private:
    static constexpr std::size_t NumLists = 0
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member) +1
#include <koTesuSim/project/NodeLists.def>
        ;

    /// A source node and its image, in list order.
    struct NodePair {
        Node* source;
        Node* image;
        std::uint64_t made; // the update that made the image, counted from 1
    };
    /// What an update left of one pair of lists.
    struct ListMark {
        std::uint64_t source = 0; // the stamps of both lists once matched
        std::uint64_t image = 0;
        std::size_t begin = 0; // the list's pairs in pairs_
        std::size_t end = 0;
        bool whole = false; // every node of either list has its pair
    };

    /// The work of both updates; `sourceIndex` is -1 for the simulation.
    void updateFrom(int sourceIndex, Project& source);
    /// Makes the image list `k` of one kind mirror `source`, node by node,
    /// and notes each pair of source and image node. A pair of lists that is
    /// as the last update left it keeps its pairs, which are only tested.
    template <class X>
    void updateList(std::size_t k, const NodeListT<X>& source, NodeListT<X>& image, const ListMark& last, bool quiet);
    /// Notes in todo_ the due pairs among pairs_[begin, end), which held
    /// the pairs from `from` on in the last update; when `quiet`, only those
    /// that the last update left due may be.
    void testPairs(std::size_t begin, std::size_t end, std::size_t from, bool quiet);
    /// Updates each due image node noted by updateList from its source node;
    /// a new image node takes over what is not a state even when no state of
    /// its source is newer.
    void updateNodes(int sourceIndex);
    /// One node pair.
    void updateNode(int sourceIndex, Node& source, Node& image);

    Project* project_;
    unsigned index_;
    // Kept between updates, so that an update allocates only for new nodes
    // and an unchanged list is not walked again.
    std::vector<NodePair> pairs_;
    std::vector<NodePair> lastPairs_; // the last update's, while a new pairs_ is built
    std::vector<std::size_t> todo_;   // the pairs found due, in order
    std::vector<std::size_t> left_;   // the pairs still due after the last update, in order
    std::array<ListMark, NumLists> marks_{};
    std::uint64_t updates_ = 0;           // the updates begun
    const Project* lastSource_ = nullptr; // the source of the last update
    std::uint64_t sourceChanges_ = 0;     // its count of changes when that update began
    std::uint64_t imageChanges_ = 0;      // this image's when it ended
    // The last update ended with only the pairs in left_ due and wrote
    // nothing into its source.
    bool settled_ = false;
    // Whether this update wrote an override into the source: only then may
    // the source's handlers change nodes that were tested already.
    bool wrote_ = false;
};

} // namespace Ko::Tesu::Sim
