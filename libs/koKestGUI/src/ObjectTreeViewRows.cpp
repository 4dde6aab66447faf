// The rows of the object tree view.
#include <koKestGUI/ObjectTreeView.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koGUI/MakeShared.h>
#include <koKest/FieldT.h>

#include <QtWidgets/QAbstractScrollArea>

#include <map>
#include <utility>

namespace Ko::Kest::GUI {

namespace {

using RowPtr = ObjectTreeView::RowPtr;
using Rows = ObjectTreeView::Rows;

// The cast is unchecked: it relies on each row of this tree being a VoidRow or derived from one,
// as the rows built here are.
ObjectTreeView::VoidRow& asVoidRow(Ko::GUI::TreeViewRow& row) { return static_cast<ObjectTreeView::VoidRow&>(row); }

/// The old children of a row, by what they show, so that a rebuild reuses
/// the rows that still fit. Rows of one object are taken in their old order;
/// lost rows are never reused.
class FiledRows {
public:
    // Moves the rows that are not lost into the map. A lost row stays behind in old and goes with
    // it: the key is an address, and the address of a dead object may come to belong to a new one.
    explicit FiledRows(Rows&& old) {
        for (RowPtr& row : old) {
            auto& v = asVoidRow(*row);
            if (!v.isLost()) map_.emplace(v.getShown(), std::move(row));
        }
    }
    RowPtr take(const Class* shown) {
        // Equal keys of a multimap keep their insertion order and lower_bound gives the first of
        // them, where find may give any. With old rows A1, B, A2, asking for A three times yields
        // A1, A2 and then an empty pointer.
        auto it = map_.lower_bound(shown);
        if (it == map_.end() || it->first != shown) return {};
        RowPtr row = std::move(it->second);
        map_.erase(it);
        return row;
    }

private:
    std::multimap<const Class*, RowPtr> map_;
};

} // namespace

// VoidRow

ObjectTreeView::VoidRow::VoidRow(ObjectTreeView& view, const RowPtr& parent) : TreeViewRow(view, parent) {}

ObjectTreeView::VoidRow::~VoidRow() = default;

// Rebuilds nothing itself: the flags set by the callers wait for the next onUpdate. The view is
// tested because getView may return null.
void ObjectTreeView::VoidRow::changed() {
    invalidateLayout();
    if (ObjectTreeView* view = getView()) view->viewport()->update();
}

// Turns the parent's path, which ends in a field step, into one that ends in a value of that
// field. For a multi field the position of this row becomes the index, so under a step "kids" the
// row with index 2 gets "kids[2]". A row without a parent, or below a parent with an empty path,
// gets an empty path.
Path ObjectTreeView::VoidRow::getValuePath() const {
    RowPtr parent = getParent();
    if (!parent) return Path();
    Path path = asVoidRow(*parent).getPath();
    if (path.getNum() == 0) return path;
    // Read before the pop, which removes the step that holds the field.
    Field* field = path.getLast().field.get();
    path.pop();
    if (!field) return Path();
    if (auto* multi = dynamic_cast<MField*>(field))
        path.pushValue(*multi, getIndex());
    else
        path.pushValue(*field);
    return path;
}

Path ObjectTreeView::VoidRow::getPath() const { return getValuePath(); }

// Opens the row for the length of a search. The row has to be open before onUpdate(true) runs,
// because a closed row may just set its child count and have no child rows to search. Unless
// keep() is called, the destructor restores the former state.
ObjectTreeView::VoidRow::OpenForSearch::OpenForSearch(VoidRow& row) : row_(row), wasOpen_(row.isOpen()) {
    row_.setOpen(true);
    row_.onUpdate(true);
}

ObjectTreeView::VoidRow::OpenForSearch::~OpenForSearch() {
    if (!keep_) row_.setOpen(wasOpen_);
}

// The caller has already advanced depth past the step that led to this child. Each level keeps
// itself open only when the row was found and open is set, so a successful search leaves the whole
// chain down to the row open and a failed one leaves no trace.
RowPtr ObjectTreeView::VoidRow::findInChild(std::size_t child, const Path& path, std::size_t depth, bool open) {
    OpenForSearch guard(*this);
    const Rows& children = getChildRows();
    if (child >= children.size()) return {};
    RowPtr found = asVoidRow(*children[child]).findRow(path, depth, open);
    if (found && open) guard.keep();
    return found;
}

// A plain row has nothing below it to search, so it matches only if the path is used up here.
RowPtr ObjectTreeView::VoidRow::findRow(const Path& path, std::size_t depth, bool) {
    return depth == path.getNum() ? shared_from_this() : RowPtr();
}

// Root

ObjectTreeView::Root::Root(ObjectTreeView& view) : VoidRow(view, RowPtr()) { setHidden(true); }

ObjectTreeView::Root::~Root() = default;

std::size_t ObjectTreeView::Root::addRow(Class* entry, std::size_t index) {
    // An index past the end appends: with three entries, index 9 becomes 3. The returned index is
    // the clamped one.
    index = std::min(index, entries_.size());
    entries_.insert(entries_.begin() + std::ptrdiff_t(index), entry);
    // The connections run parallel to entries_, so a null entry gets an empty connection as its
    // placeholder.
    deleteConnections_.emplace(deleteConnections_.begin() + std::ptrdiff_t(index));
    // The handler reads nothing of the dying entry: it only compares it.
    if (entry)
        deleteConnections_[index] =
            entry->sigDelete.connect([this, entry](const SigVoidData&) { onEntryDeleted(entry); });
    dirty_ = true;
    changed();
    return index;
}

void ObjectTreeView::Root::onEntryDeleted(const Class* entry) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i] == entry) {
            // The loop must end here, as removeAt has shifted the entries behind i.
            removeAt(i);
            return;
        }
    }
}

// Expects a valid index; the callers check it. Both vectors are erased at the same position to
// stay parallel.
void ObjectTreeView::Root::removeAt(std::size_t index) {
    deleteConnections_[index].disconnect();
    deleteConnections_.erase(deleteConnections_.begin() + std::ptrdiff_t(index));
    entries_.erase(entries_.begin() + std::ptrdiff_t(index));
    dirty_ = true;
    changed();
}

void ObjectTreeView::Root::removeRow(std::size_t index) {
    if (index < entries_.size()) removeAt(index);
}

void ObjectTreeView::Root::clear() {
    deleteConnections_.clear();
    entries_.clear();
    dirty_ = true;
    changed();
}

// Rebuilds the child rows from entries_, but only when dirty_ is set. Rows of entries that are
// still listed are reused and so keep their own state; rows left over in filed go when it does.
void ObjectTreeView::Root::onUpdate(bool) {
    ObjectTreeView* view = getView();
    if (!dirty_ || !view) return;
    FiledRows filed(releaseChildRows());
    Rows rows;
    rows.reserve(entries_.size());
    for (Class* entry : entries_) {
        RowPtr row = filed.take(entry);
        if (!row) {
            if (!entry)
                row = view->makeRow(*this);
            else if (auto* obj = dynamic_cast<Object*>(entry))
                row = view->makeRow(*this, *obj);
            else if (auto* field = dynamic_cast<Field*>(entry))
                row = view->makeRow(*this, *field);
            // An entry that got no row of its own still needs a plain one, since makeRow pairs
            // child i with entry i.
            if (!row) row = view->makeRow(*this);
        }
        rows.push_back(std::move(row));
    }
    setChildRows(std::move(rows));
    dirty_ = false;
}

// Finds the row for a path, starting at the entries that are the path's root object. The update
// comes first so that the child rows match entries_. If an object is listed more than once and the
// path is not found below its first row, the later ones are tried.
RowPtr ObjectTreeView::Root::makeRow(const Path& path, bool open) {
    onUpdate(true);
    const Class* root = path.getRootObj().getClass();
    if (!root) return {};
    const Rows& children = getChildRows();
    for (std::size_t i = 0; i < entries_.size() && i < children.size(); ++i) {
        if (entries_[i] != root) continue;
        if (RowPtr found = asVoidRow(*children[i]).findRow(path, 0, open)) return found;
    }
    return {};
}

// ObjectRow

ObjectTreeView::ObjectRow::ObjectRow(ObjectTreeView& view, const RowPtr& parent, Object& obj)
    : VoidRow(view, parent), obj_(&obj) {
    if (!view.nameField_.empty()) connectNameWatch();
    // The row can outlive its object. The flag is what keeps onUpdate, getPath and findRow from
    // touching obj_ afterwards.
    deleteConnection_ = obj.sigDelete.connect([this](const SigVoidData&) { flags_ |= Lost; });
}

ObjectTreeView::ObjectRow::~ObjectRow() = default;

// Watches the text of the current name field, and also the adding and removing of fields, since
// either can change which field supplies the name.
void ObjectTreeView::ObjectRow::connectNameWatch() {
    ObjectTreeView* view = getView();
    if (!view) return;
    watchNameField(view->nameField_);
    addFieldConnection_ = obj_->sigAddField.connect([this](const Object::SigAddFieldData& data) {
        if (data.index < obj_->getNumFields()) onFieldsChanged(*obj_->getField(data.index));
    });
    removeFieldConnection_ =
        obj_->sigRemoveField.connect([this](const Object::SigRemoveFieldData& data) { onFieldsChanged(*data.field); });
}

// If the object has no such field, nameFieldConnection_ is left as it is, so a caller that
// replaces a watch must disconnect the old one first.
void ObjectTreeView::ObjectRow::watchNameField(const std::string& name) {
    if (PtrT<FieldString> field = obj_->findField<FieldString>(name))
        nameFieldConnection_ = field->sigSet.connect([this](const FieldString::SigSetData&) {
            flags_ |= Text;
            invalidateTextLayout();
            changed();
        });
}

// One field can matter twice: as the name field it changes the label and moves the watch, and as
// an accepted field it changes the child rows. The two tests are therefore independent.
void ObjectTreeView::ObjectRow::onFieldsChanged(const Field& field) {
    ObjectTreeView* view = getView();
    if (!view || isLost()) return;
    if (!view->nameField_.empty() && field.getName() == view->nameField_) {
        nameFieldConnection_.disconnect();
        flags_ |= Text;
        invalidateTextLayout();
        watchNameField(view->nameField_);
    }
    if (view->isAccepted(field)) flags_ |= Count | Children;
    changed();
}

std::size_t ObjectTreeView::ObjectRow::countAccepted() const {
    // The view is not tested here; onUpdate has done so before the call.
    const ObjectTreeView& view = *getView();
    std::size_t n = 0;
    for (const RefT<Field>& field : obj_->getFields())
        if (view.isAccepted(*field)) ++n;
    return n;
}

// Does the pending work recorded in flags_ and clears each flag once its part is done. A closed
// row normally gets just its child count; Children stays set then, so that the rows are built when
// it is opened.
void ObjectTreeView::ObjectRow::onUpdate(bool need) {
    ObjectTreeView* view = getView();
    if (!view || isLost()) return;
    const RefT<Object> obj(obj_);
    if (flags_ & Icon) {
        setIcon(view->objIconDB_ ? view->objIconDB_->find(obj) : QIcon());
        flags_ &= ~Icon;
    }
    if (flags_ & Text) {
        RefT<FieldString> nameField;
        setText(getItemLabel(obj, view->nameField_, view->typeName_, view->address_, nameField));
        flags_ &= ~Text;
    }
    // With hideFields_ the field rows are hidden, so real rows are needed below them even while
    // this row is closed.
    if (need && (isOpen() || view->hideFields_)) {
        if (flags_ & Children) {
            // Going from fields a, b to b, c reuses the row of b, makes one for c and drops that
            // of a.
            FiledRows filed(releaseChildRows());
            Rows rows;
            for (const RefT<Field>& field : obj_->getFields()) {
                if (!view->isAccepted(*field)) continue;
                RowPtr row = filed.take(field.get());
                if (!row) row = view->makeRow(*this, *field);
                if (row) rows.push_back(std::move(row));
            }
            setChildRows(std::move(rows));
            flags_ &= ~(Count | Children);
        }
    } else if (flags_ & Count) {
        setNumChildRows(countAccepted());
        flags_ &= ~Count;
    }
}

Path ObjectTreeView::ObjectRow::getPath() const {
    if (isLost()) return Path();
    RowPtr parent = getParent();
    // A parent that has no parent itself is the Root, so the path starts at this object. Deeper
    // down the object is the value of a field row.
    if (parent && !parent->getParent()) return Path(*obj_);
    return getValuePath();
}

// Depth is the number of path steps already used. When all are used, the path ends at this object;
// otherwise the next step names the field to look for among the child rows.
RowPtr ObjectTreeView::ObjectRow::findRow(const Path& path, std::size_t depth, bool open) {
    if (isLost()) return {};
    if (depth == path.getNum()) return shared_from_this();
    if (depth > path.getNum()) return {};
    const Field* wanted = path.get(depth).field.get();
    OpenForSearch guard(*this);
    for (const RowPtr& child : getChildRows()) {
        auto& row = asVoidRow(*child);
        if (row.isLost() || row.getShown() != wanted) continue;
        // Depth is passed on unchanged because the field row uses up this step itself.
        RowPtr found = row.findRow(path, depth, open);
        if (found && open) guard.keep();
        return found;
    }
    return {};
}

void ObjectTreeView::ObjectRow::onObjIconDB() {
    flags_ |= Icon;
    invalidateIconLayout();
}

void ObjectTreeView::ObjectRow::onTypeName() {
    flags_ |= Text;
    invalidateTextLayout();
}

void ObjectTreeView::ObjectRow::onAddress() { onTypeName(); }

void ObjectTreeView::ObjectRow::onNameField() {
    // All three watches go first, so an emptied field name leaves none behind and a new one does
    // not add to the old.
    addFieldConnection_.disconnect();
    removeFieldConnection_.disconnect();
    nameFieldConnection_.disconnect();
    flags_ |= Text;
    invalidateTextLayout();
    ObjectTreeView* view = getView();
    if (view && !isLost() && !view->nameField_.empty()) connectNameWatch();
}

void ObjectTreeView::ObjectRow::onAcceptedFields() {
    flags_ |= Count | Children;
    invalidateLayout();
}

// FieldRow

ObjectTreeView::FieldRow::FieldRow(ObjectTreeView& view, const RowPtr& parent, Field& field)
    : VoidRow(view, parent), field_(&field) {
    setHidden(view.hideFields_);
    setText(field.getName());
    // Member fields die with their object without any other word: every
    // field is watched, not only heap fields.
    deleteConnection_ = field.sigDelete.connect([this](const SigVoidData&) { lost_ = true; });
}

ObjectTreeView::FieldRow::~FieldRow() = default;

// A field row directly below the Root starts from an empty path and so gets just its own step.
// Further down, a parent path without a root object gives an empty path.
Path ObjectTreeView::FieldRow::getPath() const {
    if (lost_) return Path();
    RowPtr parent = getParent();
    Path path;
    if (parent && parent->getParent()) {
        path = asVoidRow(*parent).getPath();
        if (!path.getRootObj()) return Path();
    }
    path.pushField(*field_);
    return path;
}

void ObjectTreeView::FieldRow::onHideFields() {
    if (ObjectTreeView* view = getView()) setHidden(view->hideFields_);
}

void ObjectTreeView::FieldRow::updateSingle(bool need, Object* value) {
    ObjectTreeView* view = getView();
    // While the row is neither open nor hidden, rebuild_ stays set and the work waits for a later
    // call.
    if (!view || lost_ || !need || !(isOpen() || isHidden()) || !rebuild_) return;
    Rows old = releaseChildRows();
    RowPtr child;
    if (old.size() == 1) {
        auto& row = asVoidRow(*old.front());
        // If the value is the same object as before, its row is kept along with all rows below it.
        if (!row.isLost() && row.getShown() == static_cast<const Class*>(value)) child = old.front();
    }
    if (!child) child = value ? view->makeRow(*this, *value) : view->makeRow(*this);
    setChildRows(Rows{std::move(child)});
    rebuild_ = false;
}

// A path whose last step is this field ends here if it is of TypeField; otherwise it goes on into
// the only child. A one-step path at depth 0 thus gives this row for TypeField, and for a value
// child 0, which is reached with depth 1 and matches.
RowPtr ObjectTreeView::FieldRow::findSingle(const Path& path, std::size_t depth, bool open) {
    if (lost_) return {};
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return shared_from_this();
    return findInChild(0, path, depth + 1, open);
}

// Builds one row per value when the children are needed, else just sets their number. Going from
// objects A, B, A to A, A, C reuses both rows of A in order, drops B and makes a row for C. Null
// values get a plain row, which keeps row positions equal to value indices.
void ObjectTreeView::FieldRow::updateMulti(bool need) {
    ObjectTreeView* view = getView();
    if (!view || lost_) return;
    auto values = [](auto& field) {
        std::vector<Object*> objs;
        objs.reserve(field.getNum());
        for (const auto& value : field.get()) objs.push_back(value.get());
        return objs;
    };
    if (need && (isOpen() || isHidden())) {
        if (!rebuild_) return;
        std::vector<Object*> objs;
        if (auto* ptrs = dynamic_cast<MFieldPtrs*>(field_))
            objs = values(*ptrs);
        else if (auto* refs = dynamic_cast<MFieldRefs*>(field_))
            objs = values(*refs);
        FiledRows filed(releaseChildRows());
        Rows rows;
        rows.reserve(objs.size());
        for (Object* obj : objs) {
            RowPtr row = filed.take(obj);
            if (!row) row = obj ? view->makeRow(*this, *obj) : view->makeRow(*this);
            rows.push_back(std::move(row));
        }
        setChildRows(std::move(rows));
        // Real rows also settle the count. The other branch clears recount_ alone, so the rows are
        // still built on opening.
        rebuild_ = recount_ = false;
    } else if (recount_) {
        setNumChildRows(static_cast<MField*>(field_)->getNum());
        recount_ = false;
    }
}

RowPtr ObjectTreeView::FieldRow::findMulti(const Path& path, std::size_t depth, bool open) {
    if (lost_) return {};
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return shared_from_this();
    if (depth >= path.getNum()) return {};
    // The child is picked by the index stored in the path alone; the object found there is not
    // compared with anything.
    const std::uint64_t index = path.get(depth).index;
    return findInChild(static_cast<std::size_t>(index), path, depth + 1, open);
}

// The four field kinds

template <class SetSignal, class LostSignal>
void ObjectTreeView::FieldRow::watch(SetSignal& set, LostSignal& lost) {
    // Both signals set both flags, because only onUpdate knows whether the row needs its children
    // or just their number.
    setConnection_ = set.connect([this](const typename SetSignal::Data&) {
        rebuild_ = recount_ = true;
        changed();
    });
    lostConnection_ = lost.connect([this](const typename LostSignal::Data&) {
        rebuild_ = recount_ = true;
        changed();
    });
}

ObjectTreeView::FieldPtrRow::FieldPtrRow(ObjectTreeView& view, const RowPtr& parent, FieldPtr& field)
    : FieldRow(view, parent, field) {
    // One child even for a null value, which is shown as a plain row, so the number is known
    // before any row is built.
    setNumChildRows(1);
    watch(field.sigSet, field.sigLost);
}

ObjectTreeView::FieldPtrRow::~FieldPtrRow() = default;

void ObjectTreeView::FieldPtrRow::onUpdate(bool need) {
    Field* field = getField();
    // The cast holds because the constructor accepts nothing but a FieldPtr.
    if (field) updateSingle(need, static_cast<FieldPtr*>(field)->get().get());
}

RowPtr ObjectTreeView::FieldPtrRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findSingle(path, depth, open);
}

ObjectTreeView::FieldRefRow::FieldRefRow(ObjectTreeView& view, const RowPtr& parent, FieldRef& field)
    : FieldRow(view, parent, field) {
    setNumChildRows(1);
    watch(field.sigSet, field.sigLost);
}

ObjectTreeView::FieldRefRow::~FieldRefRow() = default;

void ObjectTreeView::FieldRefRow::onUpdate(bool need) {
    Field* field = getField();
    if (field) updateSingle(need, static_cast<FieldRef*>(field)->get().get());
}

RowPtr ObjectTreeView::FieldRefRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findSingle(path, depth, open);
}

ObjectTreeView::MFieldPtrRow::MFieldPtrRow(ObjectTreeView& view, const RowPtr& parent, MFieldPtrs& field)
    : FieldRow(view, parent, field) {
    watch(field.sigReplace, field.sigLost);
}

ObjectTreeView::MFieldPtrRow::~MFieldPtrRow() = default;

void ObjectTreeView::MFieldPtrRow::onUpdate(bool need) { updateMulti(need); }

RowPtr ObjectTreeView::MFieldPtrRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findMulti(path, depth, open);
}

ObjectTreeView::MFieldRefRow::MFieldRefRow(ObjectTreeView& view, const RowPtr& parent, MFieldRefs& field)
    : FieldRow(view, parent, field) {
    watch(field.sigReplace, field.sigLost);
}

ObjectTreeView::MFieldRefRow::~MFieldRefRow() = default;

void ObjectTreeView::MFieldRefRow::onUpdate(bool need) { updateMulti(need); }

RowPtr ObjectTreeView::MFieldRefRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findMulti(path, depth, open);
}

} // namespace Ko::Kest::GUI
