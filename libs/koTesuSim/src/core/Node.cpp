// Nodes: their image table, the states they own, and the stamps and marks
// that tell project images what changed.
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuSim/core/Node.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include <mutex>
#include <set>

namespace Ko::Tesu::Sim {

const char* const Node::StateId = "id";
const char* const Node::StateName = "name";
const char* const Node::StateVisible = "visible";
const char* const Node::StateOrigin = "origin";
const char* const Node::StateInstance = "instance";

namespace {
std::unique_ptr<Node* []> newImgTable(unsigned numImgs) { return std::unique_ptr<Node*[]>(new Node*[numImgs]()); }
} // namespace

Node::Node(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name, true) {}

Node::Node(Project& project, const SrcRef& srcRef) : Node(project, srcRef, std::string(), std::string(), false) {}

Node::Node(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool readOnly)
    : Class(srcRef),
      project_(&project),
      imgsOwned_(newImgTable(project.getNumImgs())),
      imgs_(imgsOwned_.get()),
      numImgs_(project.getNumImgs()),
      step_(project.getManager().getStep()),
      stateId_(*this, StateId, readOnly, id),
      stateName_(*this, StateName, readOnly, name) {}

Node::Node(const Node& other)
    : Class(other.getSrcRef()),
      Flags(),
      project_(other.project_),
      imgsOwned_(newImgTable(other.getProject().getNumImgs())),
      imgs_(imgsOwned_.get()),
      numImgs_(other.getProject().getNumImgs()),
      step_(other.step_),
      stateId_(*this, StateId, true, other.stateId_.getValue()),
      stateName_(*this, StateName, true, other.stateName_.getValue()) {}

Node::Node(const Step& step, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Class(srcRef),
      project_(this),
      step_(step),
      stateId_(*this, StateId, true, id),
      stateName_(*this, StateName, true, name) {}

Node::Node(const Node& source, ProjectImg& image, unsigned index) : Node(source, image, index, ImgTag()) {}

Node::Node(const Node& source, Project& image, unsigned index, ImgTag)
    : Class(source.getSrcRef()),
      project_(&image),
      imgOrig_(source.imgOrig_ ? source.imgOrig_ : RefT<Node>(const_cast<Node*>(&source))),
      imgs_(source.imgs_),
      numImgs_(source.numImgs_),
      imgIndex_(index),
      stateId_(*this, StateId, true, source.stateId_.getValue()),
      stateName_(*this, StateName, true, source.stateName_.getValue()) {
    if (imgs_ && index < numImgs_) imgs_[index] = this;
}

Node::~Node() {
    // An image gives up its slot, so the table never names a dead node; a
    // newer image of the same index keeps it.
    if (imgOrig_ && imgs_ && imgIndex_ < numImgs_ && imgs_[imgIndex_] == this) imgs_[imgIndex_] = nullptr;
    // The table lets go of its entries first: states destroyed one by one
    // would each move the entries after theirs, the square of their number
    // for a node of many, and no lookup during the teardown may find a
    // state that is already gone.
    states_.clear();
    // An image's own states borrow the names of its origin's states: they
    // go before the origin may.
    ownedStates_.clear();
    // An image may die on a viewer's thread, while its origin may only die
    // on the simulation's (its states leave the manager's update lists, its
    // delete slots run). The simulation project is resident: dropping the
    // reference of an image project to it is safe anywhere.
    if (Node* orig = imgOrig_.get(); orig && orig->project_ != orig) orig->getProject().releaseOrig(imgOrig_);
}

Node* Node::getImg(unsigned index) const noexcept {
    if (!imgs_ || index >= numImgs_) return nullptr;
    return imgs_[index];
}

Project& Node::getProject() const noexcept { return static_cast<Project&>(*project_); }

void Node::copyStates(const Node& source) {
    // A node copied onto itself would meet its own names again.
    if (&source == this) return;
    for (const RefT<State>& state : source.ownedStates_) state->copy(*this);
}

void Node::setStep(const Step& step) noexcept {
    step_ = step;
    ++project_->changes_;
    if (project_->step_.isOlderThan(step)) project_->step_ = step;
}

void Node::setPreview() noexcept {
    editFlags_ |= EditPreview;
    project_->editFlags_ |= EditPreview;
    ++project_->changes_;
}

void Node::setOverride() noexcept {
    editFlags_ |= EditOverride;
    project_->editFlags_ |= EditOverride;
    ++project_->changes_;
}

void Node::initBuiltInStatesDB(const Ko::Kest::ClassInfo& classInfo) {
    static std::mutex mutex;
    static std::set<const Ko::Kest::ClassInfo*> done;
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(&classInfo).second) return;
    const std::string string = Ko::getText(TypeIdString);
    Ko::Tesu::Kest::BuiltInStatesDB::add(classInfo, StateId, string);
    Ko::Tesu::Kest::BuiltInStatesDB::add(classInfo, StateName, string);
}

} // namespace Ko::Tesu::Sim
