// The rows of the object tree view.
#include <koKestGUI/ObjectTreeView.h>

#include "ObjectTreeCommon.h"

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koGUI/MakeShared.h>
#include <koKest/FieldT.h>

#include <QtWidgets/QAbstractScrollArea>

#include <utility>

namespace Ko::Kest::GUI {

namespace {

using RowPtr = ObjectTreeView::RowPtr;
using Rows = ObjectTreeView::Rows;
using FiledRows = detail::FiledRows<ObjectTreeView::VoidRow, RowPtr>;

// Unchecked, so it holds only while all rows of the tree derive from VoidRow.
ObjectTreeView::VoidRow& asVoidRow(Ko::GUI::TreeViewRow& row) { return static_cast<ObjectTreeView::VoidRow&>(row); }

} // namespace

// VoidRow

ObjectTreeView::VoidRow::VoidRow(ObjectTreeView& view, const RowPtr& parent) : TreeViewRow(view, parent) {}

ObjectTreeView::VoidRow::~VoidRow() = default;

void ObjectTreeView::VoidRow::changed() {
    invalidateLayout();
    // Rows are shared and may outlive their view, hence the null test here and in the other
    // methods. A scroll area paints its content on the viewport, so that is the widget to update.
    if (ObjectTreeView* view = getView()) view->viewport()->update();
}

// The parent's path extended by this row's index, or an empty path for a row without a parent. It
// is kept apart from getPath() so that ObjectRow can override that and still fall back on this.
Path ObjectTreeView::VoidRow::getValuePath() const {
    RowPtr parent = getParent();
    return parent ? detail::valuePath(asVoidRow(*parent).getPath(), getIndex()) : Path();
}

Path ObjectTreeView::VoidRow::getPath() const { return getValuePath(); }

// Opens a row for the length of a search and makes its children. The member initialisers record
// the earlier state before the body changes it, and the destructor puts it back on every way out
// unless keep() was called.
ObjectTreeView::VoidRow::OpenForSearch::OpenForSearch(VoidRow& row) : row_(row), wasOpen_(row.isOpen()) {
    row_.setOpen(true);
    row_.onUpdate(true);
}

ObjectTreeView::VoidRow::OpenForSearch::~OpenForSearch() {
    if (!keep_) row_.setOpen(wasOpen_);
}

RowPtr ObjectTreeView::VoidRow::findInChild(std::size_t child, const Path& path, std::size_t depth, bool open) {
    OpenForSearch guard(*this);
    // Read after the guard is built, because its constructor runs the update that makes the
    // children.
    const Rows& children = getChildRows();
    if (child >= children.size()) return {};
    RowPtr found = asVoidRow(*children[child]).findRow(path, depth, open);
    // Keeps the row open only for a hit that is to be shown. The returned pointer holds the row
    // found even if its parent is closed again.
    if (found && open) guard.keep();
    return found;
}

RowPtr ObjectTreeView::VoidRow::findRow(const Path& path, std::size_t depth, bool) {
    // Matches just a path that ends at this very depth, as there is nothing below to search.
    return depth == path.getNum() ? shared_from_this() : RowPtr();
}

// Root

ObjectTreeView::Root::Root(ObjectTreeView& view)
    : VoidRow(view, RowPtr()), entries_(std::make_unique<detail::TopEntries>([this] {
          dirty_ = true;
          changed();
      })) {
    setHidden(true);
}

// Stands here rather than in the header because deleting entries_ takes a complete
// detail::TopEntries.
ObjectTreeView::Root::~Root() = default;

std::size_t ObjectTreeView::Root::getNumEntries() const { return entries_->get().size(); }

// The rows are not changed here: TopEntries runs the constructor's callback, which sets dirty_ for
// the next onUpdate().
std::size_t ObjectTreeView::Root::addRow(Class* entry, std::size_t index) { return entries_->add(entry, index); }

void ObjectTreeView::Root::removeRow(std::size_t index) { entries_->remove(index); }

void ObjectTreeView::Root::clear() { entries_->clear(); }

void ObjectTreeView::Root::onUpdate(bool) {
    ObjectTreeView* view = getView();
    if (!dirty_ || !view) return;
    // The old rows are taken off the root before rebuild() runs with the current entries. dirty_
    // is cleared only after the new rows are in place.
    FiledRows filed(releaseChildRows());
    setChildRows(filed.rebuild(entries_->get(), [&](Class* entry) {
        return detail::RowViews<ObjectTreeView>::entryRow(*view, *this, entry);
    }));
    dirty_ = false;
}

RowPtr ObjectTreeView::Root::makeRow(const Path& path, bool open) {
    // Brings the rows in line with the entries first, since findPathRow() works with positions
    // that must fit both lists.
    onUpdate(true);
    const Rows& children = getChildRows();
    return entries_->findPathRow(path, children.size(),
                                 [&](std::size_t i) { return asVoidRow(*children[i]).findRow(path, 0, open); });
}

// ObjectRow

ObjectTreeView::ObjectRow::ObjectRow(ObjectTreeView& view, const RowPtr& parent, Object& obj)
    : VoidRow(view, parent), obj_(&obj) {
    // The row holds no reference, so from here on obj_ points to a dead object. Setting Lost is
    // all that is done; the methods that follow obj_ test isLost() first.
    deleteConnection_ = obj.sigDelete.connect([this](const SigVoidData&) { flags_ |= Lost; });
}

ObjectTreeView::ObjectRow::~ObjectRow() = default;

void ObjectTreeView::ObjectRow::connectNameWatch() {
    ObjectTreeView* view = getView();
    if (!view) return;
    // Watches the value of the name field and, below, the field list, because a later added or
    // removed field may carry the label's name. obj_ must still be alive.
    watchNameField(view->nameField_);
    detail::watchFieldList(*obj_, addFieldConnection_, removeFieldConnection_,
                           [this](const Field& field) { onFieldsChanged(field); });
}

void ObjectTreeView::ObjectRow::watchNameField(const std::string& name) {
    // If the object has no string field of this name, no connection is made and an older one is
    // left as it is. Callers therefore disconnect first.
    if (PtrT<FieldString> field = obj_->findField<FieldString>(name))
        nameFieldConnection_ = field->sigSet.connect([this](const FieldString::SigSetData&) {
            flags_ |= Text;
            invalidateTextLayout();
            changed();
        });
}

void ObjectTreeView::ObjectRow::onFieldsChanged(const Field& field) {
    ObjectTreeView* view = getView();
    if (!view || isLost()) return;
    if (!view->nameField_.empty() && field.getName() == view->nameField_) {
        // The name field was added or removed: the old connection is dropped, the label marked
        // stale, and the field looked up afresh.
        nameFieldConnection_.disconnect();
        flags_ |= Text;
        invalidateTextLayout();
        watchNameField(view->nameField_);
    }
    // Fields outside the accepted set have no rows, so the children stay valid for them.
    if (view->isAccepted(field)) flags_ |= Count | Children;
    changed();
}

std::size_t ObjectTreeView::ObjectRow::countAccepted() const {
    // Follows getView() and obj_ without a test; onUpdate() has checked both before it calls this.
    return detail::acceptedFieldsOf(*obj_, getView()->acceptedFields_).size();
}

// Does the least work that the caller needs. Icon and text are refreshed if stale; the child rows
// are made only when needed and either this row is open or fields are hidden. Otherwise just their
// number is set. A closed row with Count and Children set thus ends with Children alone and builds
// its rows once opened.
void ObjectTreeView::ObjectRow::onUpdate(bool need) {
    ObjectTreeView* view = getView();
    if (!view || isLost()) return;
    if (!(flags_ & Watched)) {
        // Set at the first update, whether or not a name field is configured, so the connections
        // are not made twice. onNameField() handles a name that is configured later.
        flags_ |= Watched;
        if (!view->nameField_.empty()) connectNameWatch();
    }
    // A row with nothing to refresh takes no reference to its object.
    const bool fill = need && (isOpen() || view->hideFields_);
    if (!(flags_ & (Icon | Text | (fill ? Children : Count)))) return;
    // Keeps the object alive while the icon and label are looked up and the rows are made.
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
    if (fill) {
        if (flags_ & Children) {
            FiledRows filed(releaseChildRows());
            setChildRows(filed.rebuild(detail::acceptedFieldsOf(*obj_, view->acceptedFields_),
                                       [&](Field* field) { return view->makeRow(*this, *field); }));
            // The new rows carry their own number, which makes a separate count pointless.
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
    // A parent without a parent is the root, and an object right below it begins a new path
    // instead of being a value with an index.
    if (parent && !parent->getParent()) return Path(*obj_);
    return getValuePath();
}

// The step at this depth names a field, and the row showing it is searched with the same depth;
// the field row then moves on to depth + 1 for its value. For a path of two steps ending in a
// value, the object rows are at depths 0, 1 and 2, and the one at 2 returns itself.
RowPtr ObjectTreeView::ObjectRow::findRow(const Path& path, std::size_t depth, bool open) {
    if (isLost()) return {};
    if (depth == path.getNum()) return shared_from_this();
    // Tested before path.get(depth), which needs a step at that depth.
    if (depth > path.getNum()) return {};
    const Field* wanted = path.get(depth).field.get();
    OpenForSearch guard(*this);
    for (const RowPtr& child : getChildRows()) {
        auto& row = asVoidRow(*child);
        // Lost rows are passed over before the comparison, as the address of a dead field may have
        // been reused by the wanted one. The first match decides, found or not.
        if (row.isLost() || row.getShown() != wanted) continue;
        RowPtr found = row.findRow(path, depth, open);
        if (found && open) guard.keep();
        return found;
    }
    return {};
}

// Marks the icon stale and leaves the lookup to onUpdate(), so a changed database costs nothing
// for rows that are not updated.
void ObjectTreeView::ObjectRow::onObjIconDB() {
    flags_ |= Icon;
    invalidateIconLayout();
}

void ObjectTreeView::ObjectRow::onTypeName() {
    flags_ |= Text;
    invalidateTextLayout();
}

// The address is part of the label, so the same refresh as for the type name is enough.
void ObjectTreeView::ObjectRow::onAddress() { onTypeName(); }

// All three connections depend on the old name and go first. They are made again only for a row
// that has been updated before; for the others the first onUpdate() does it.
void ObjectTreeView::ObjectRow::onNameField() {
    addFieldConnection_.disconnect();
    removeFieldConnection_.disconnect();
    nameFieldConnection_.disconnect();
    flags_ |= Text;
    invalidateTextLayout();
    ObjectTreeView* view = getView();
    if (view && (flags_ & Watched) && !isLost() && !view->nameField_.empty()) connectNameWatch();
}

void ObjectTreeView::ObjectRow::onAcceptedFields() {
    // Both flags are needed: a closed row refreshes only the count, and an open one its rows.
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

Path ObjectTreeView::FieldRow::getPath() const {
    if (lost_) return Path();
    RowPtr parent = getParent();
    // The first argument is true when the row has no parent or sits right below the root. The
    // lambda follows parent, so it must not run without one.
    return detail::fieldRowPath(
        !parent || !parent->getParent(), [&] { return asVoidRow(*parent).getPath(); }, *field_);
}

void ObjectTreeView::FieldRow::onHideFields() {
    if (ObjectTreeView* view = getView()) setHidden(view->hideFields_);
}

// Makes the one child of a single-value field. Being hidden is as good as being open, since the
// child then appears without the field's own line. In the cases that return early, rebuild_ keeps
// its value, so the work is done at a later update.
void ObjectTreeView::FieldRow::updateSingle(bool need, Object* value) {
    ObjectTreeView* view = getView();
    if (!view || lost_ || !need || !(isOpen() || isHidden()) || !rebuild_) return;
    FiledRows filed(releaseChildRows());
    // A null value is still one list element and turns into a void row, which fits the child count
    // of 1 set by the constructors.
    setChildRows(filed.rebuild(std::vector<Object*>{value},
                               [&](Object* obj) { return obj ? view->makeRow(*this, *obj) : view->makeRow(*this); }));
    rebuild_ = false;
}

RowPtr ObjectTreeView::FieldRow::findSingle(const Path& path, std::size_t depth, bool open) {
    if (lost_) return {};
    // A path may end at the field or at its value with the same number of steps, and the type
    // tells which. At depth 0 of a one-step path, TypeField stops here, while any other type goes
    // on to child 0 at depth 1.
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return shared_from_this();
    return findInChild(0, path, depth + 1, open);
}

// Works in two stages: while closed and not hidden, the row only refreshes its child count; once
// it needs its children it makes them and clears both flags.
void ObjectTreeView::FieldRow::updateMulti(bool need) {
    ObjectTreeView* view = getView();
    if (!view || lost_) return;
    if (need && (isOpen() || isHidden())) {
        if (!rebuild_) return;
        FiledRows filed(releaseChildRows());
        setChildRows(filed.rebuild(detail::listValues(*field_), [&](Object* obj) {
            return obj ? view->makeRow(*this, *obj) : view->makeRow(*this);
        }));
        rebuild_ = recount_ = false;
    } else if (recount_) {
        // Safe to cast only because this method is called from the rows for MFieldPtrs and
        // MFieldRefs alone. rebuild_ is left set, as the rows are still missing.
        setNumChildRows(static_cast<MField*>(field_)->getNum());
        recount_ = false;
    }
}

RowPtr ObjectTreeView::FieldRow::findMulti(const Path& path, std::size_t depth, bool open) {
    if (lost_) return {};
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return shared_from_this();
    // Guards the step access below. The index found there is the child's position, so 0 stands for
    // the first value, and findInChild() rejects one past the end.
    if (depth >= path.getNum()) return {};
    const std::uint64_t index = path.get(depth).index;
    return findInChild(static_cast<std::size_t>(index), path, depth + 1, open);
}

// The four field kinds

template <class SetSignal, class LostSignal>
void ObjectTreeView::FieldRow::watch(SetSignal& set, LostSignal& lost) {
    detail::watchField(set, lost, setConnection_, lostConnection_, [this] {
        // Setting and losing a value are treated alike: both flags are raised and the rows change
        // at the next update, not while the signal is being sent.
        rebuild_ = recount_ = true;
        changed();
    });
}

ObjectTreeView::FieldPtrRow::FieldPtrRow(ObjectTreeView& view, const RowPtr& parent, FieldPtr& field)
    : FieldRow(view, parent, field) {
    // One row stands for the value, be it an object or null, so the number is known before the
    // child is made.
    setNumChildRows(1);
    watch(field.sigSet, field.sigLost);
}

ObjectTreeView::FieldPtrRow::~FieldPtrRow() = default;

void ObjectTreeView::FieldPtrRow::onUpdate(bool need) {
    Field* field = getField();
    // The value is read afresh at each update, and updateSingle() decides whether it is used. The
    // cast matches the field type that the constructor takes.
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
    // A list reports its changes through sigReplace instead of sigSet, and its child count is left
    // to updateMulti().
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
