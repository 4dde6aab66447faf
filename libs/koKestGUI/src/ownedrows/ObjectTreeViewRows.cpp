// The rows of the object tree on the tree view with owned rows.
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include "../ObjectTreeCommon.h"

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koKest/FieldT.h>

#include <utility>

namespace Ko::Kest::GUI::V2 {

namespace {

using V2Filed = detail::FiledRows<ObjectTreeView::VoidRow, ObjectTreeView::RowPtr>;

// The cast is unchecked, so a row of a class not derived from VoidRow must never enter this tree.
ObjectTreeView::VoidRow& asV2Row(ObjectTreeView::Row& row) { return static_cast<ObjectTreeView::VoidRow&>(row); }
const ObjectTreeView::VoidRow& asV2Row(const ObjectTreeView::Row& row) {
    return static_cast<const ObjectTreeView::VoidRow&>(row);
}

} // namespace

// VoidRow

ObjectTreeView::VoidRow::VoidRow(ObjectTreeView& view, Row* parent) : Row(view, parent) {}

ObjectTreeView::VoidRow::~VoidRow() = default;

// Only marks the layout stale and asks for a repaint. Child rows and counts are refreshed later in
// onUpdate(), so several model signals in a row cost one rebuild.
void ObjectTreeView::VoidRow::changed() {
    invalidateLayout();
    getView().update();
}

// Recursive: the parent's path is extended by this row's index among its siblings. The root has no
// parent and ends the recursion with an empty path.
Path ObjectTreeView::VoidRow::getPath() const {
    const Row* parent = getParent();
    return parent ? detail::valuePath(asV2Row(*parent).getPath(), getIndex()) : Path();
}

// Continues a path search in the child at the given position. Child rows are made lazily, so this
// row must be opened and updated before getChildRows() is read. A position past the last child
// gives null. The result is a bare pointer to a row that the child list owns.
ObjectTreeView::Row* ObjectTreeView::VoidRow::findInChild(std::size_t child, const Path& path, std::size_t depth,
                                                          bool open) {
    const bool wasOpen = isOpen();
    setOpen(true);
    onUpdate(true);
    const auto& children = getChildRows();
    Row* found = child < children.size() ? asV2Row(*children[child]).findRow(path, depth, open) : nullptr;
    // The row stays open only for a hit that was asked to be opened. A failed search, or one with
    // open false, puts the earlier state back.
    if (!found || !open) setOpen(wasOpen);
    return found;
}

// With no value below it, a void row matches only a path that ends exactly at this depth.
ObjectTreeView::Row* ObjectTreeView::VoidRow::findRow(const Path& path, std::size_t depth, bool) {
    return depth == path.getNum() ? this : nullptr;
}

// Root

ObjectTreeView::Root::Root(ObjectTreeView& view)
    : VoidRow(view, nullptr), entries_(std::make_unique<detail::TopEntries>([this] {
          dirty_ = true;
          changed();
      })) {}

// Defaulted here because entries_, made with std::make_unique, can only be deleted where
// detail::TopEntries is a complete type.
ObjectTreeView::Root::~Root() = default;

std::size_t ObjectTreeView::Root::getNumEntries() const { return entries_->get().size(); }

// Changes the entry list only. The callback given to TopEntries in the constructor marks the root
// dirty, and the rows follow in onUpdate().
std::size_t ObjectTreeView::Root::addRow(Class* entry, std::size_t index) { return entries_->add(entry, index); }

void ObjectTreeView::Root::removeRow(std::size_t index) { entries_->remove(index); }

void ObjectTreeView::Root::clear() { entries_->clear(); }

// Brings the child rows in line with the entry list, whether or not the caller needs children. The
// old rows are released into filed first, and rebuild() gets the entries together with a factory
// for rows it has to make.
void ObjectTreeView::Root::onUpdate(bool) {
    if (!dirty_) return;
    ObjectTreeView& view = getTree();
    V2Filed filed(releaseChildRows());
    setChildRows(filed.rebuild(
        entries_->get(), [&](Class* entry) { return detail::RowViews<ObjectTreeView>::entryRow(view, *this, entry); }));
    dirty_ = false;
}

ObjectTreeView::Row* ObjectTreeView::Root::makeRow(const Path& path, bool open) {
    // findPathRow() is given positions in the child list, so the rows must match the entries
    // before the search starts.
    onUpdate(true);
    const auto& children = getChildRows();
    return entries_->findPathRow(path, children.size(),
                                 [&](std::size_t i) { return asV2Row(*children[i]).findRow(path, 0, open); });
}

// ObjectRow

ObjectTreeView::ObjectRow::ObjectRow(ObjectTreeView& view, Row* parent, Object& obj)
    : VoidRow(view, parent), obj_(&obj) {
    // obj_ is a plain pointer and does not keep the object alive. Once Lost is set it must not be
    // followed, which is why the other methods test isLost() before they touch it.
    deleteConnection_ = obj.sigDelete.connect([this](const SigVoidData&) { want(Lost); });
}

ObjectTreeView::ObjectRow::~ObjectRow() = default;

// Stale flags and the update request belong together: a flag set without wantUpdate() could sit
// unnoticed on a row that settle() has declared up to date.
void ObjectTreeView::ObjectRow::want(std::uint8_t flags) {
    flags_ |= flags;
    wantUpdate();
}

void ObjectTreeView::ObjectRow::settle() {
    // A closed row's children wait for its opening, which wants its update.
    const bool fill = isOpen() || getTree().hideFields_;
    // Children counts as open work only if the rows are due now. A closed row with just Children
    // set is up to date while fields are shown, but stays pending when hideFields_ is on. Lost is
    // in the mask, so a lost row is never declared up to date.
    if (!(flags_ & (Lost | Icon | Text | Count | (fill ? Children : 0)))) setUpToDate();
}

// Two watches are needed: one on the value of the current name field, and one on the field list,
// since the name field itself may be added or removed later. The caller makes sure that the object
// is alive and nameField_ is not empty.
void ObjectTreeView::ObjectRow::connectNameWatch() {
    watchNameField();
    detail::watchFieldList(*obj_, addFieldConnection_, removeFieldConnection_,
                           [this](const Field& field) { onFieldsChanged(field); });
}

void ObjectTreeView::ObjectRow::watchNameField() {
    // An object without a string field of that name gets no connection here; onFieldsChanged()
    // tries again when such a field turns up.
    if (PtrT<FieldString> field = obj_->findField<FieldString>(getTree().nameField_))
        nameFieldConnection_ = field->sigSet.connect([this](const FieldString::SigSetData&) { onTypeName(); });
}

void ObjectTreeView::ObjectRow::onFieldsChanged(const Field& field) {
    if (isLost()) return;
    const ObjectTreeView& view = getTree();
    if (!view.nameField_.empty() && field.getName() == view.nameField_) {
        // The old connection goes first, because watchNameField() leaves nameFieldConnection_ as
        // it is when it finds no field.
        nameFieldConnection_.disconnect();
        onTypeName();
        watchNameField();
    }
    // A field that the view does not accept has no row, so its coming or going leaves the count
    // and the children valid.
    if (view.isAccepted(field)) {
        want(Count | Children);
        changed();
    }
}

// Refreshes just the parts whose flags are set. With need false, or for a closed row while fields
// are shown, the children are only counted; the rows themselves wait until they are needed. An
// open row updated with need false therefore clears Count, keeps Children, and settle() leaves it
// pending.
void ObjectTreeView::ObjectRow::onUpdate(bool need) {
    if (isLost()) return;
    ObjectTreeView& view = getTree();
    if (!(flags_ & Watched)) {
        // The name watch is connected at the first update rather than in the constructor, so rows
        // that are never updated cost no connections. Watched is set even when nameField_ is
        // empty; onNameField() connects later if a name is set.
        flags_ |= Watched;
        if (!view.nameField_.empty()) connectNameWatch();
    }
    // Every paint asks every displayed row: one with nothing to refresh
    // takes no reference to its object.
    const bool fill = need && (isOpen() || view.hideFields_);
    if (!(flags_ & (Icon | Text | (fill ? Children : Count)))) {
        settle();
        return;
    }
    // Holds the object for the rest of the update, so that it cannot go away during the icon and
    // label lookups.
    const RefT<Object> obj(obj_);
    if (flags_ & Icon) {
        setIcon(view.objIconDB_ ? view.objIconDB_->find(obj) : QIcon());
        flags_ &= ~Icon;
    }
    if (flags_ & Text) {
        RefT<FieldString> nameField;
        setText(getItemLabel(obj, view.nameField_, view.typeName_, false, nameField));
        flags_ &= ~Text;
    }
    if (fill) {
        if (flags_ & Children) {
            V2Filed filed(releaseChildRows());
            setChildRows(filed.rebuild(detail::acceptedFieldsOf(*obj_, view.acceptedFields_),
                                       [&](Field* field) { return view.makeRow(*this, *field); }));
            // Setting the rows also settles their number, so a pending count is dropped with
            // Children.
            flags_ &= ~(Count | Children);
        }
    } else if (flags_ & Count) {
        // Gives the number of children without making any row. Children stays set for the time the
        // row is opened.
        setNumChildRows(detail::acceptedFieldsOf(*obj_, view.acceptedFields_).size());
        flags_ &= ~Count;
    }
    settle();
}

Path ObjectTreeView::ObjectRow::getPath() const {
    if (isLost()) return Path();
    const Row* parent = getParent();
    // Directly below the root the object starts a path of its own. Deeper down it is a value of a
    // field row, and its index counts.
    if (parent && !parent->getParent()) return Path(*obj_);
    return VoidRow::getPath();
}

// Field rows do not use up a path step themselves: they get the same depth and pass depth + 1 to
// their value. For a path with one step that ends in a value, this row at depth 0 asks the field
// row at depth 0, which asks the object row at depth 1, and that one returns itself.
ObjectTreeView::Row* ObjectTreeView::ObjectRow::findRow(const Path& path, std::size_t depth, bool open) {
    if (isLost() || depth > path.getNum()) return nullptr;
    if (depth == path.getNum()) return this;
    const Field* wanted = path.get(depth).field.get();
    const bool wasOpen = isOpen();
    setOpen(true);
    onUpdate(true);
    Row* found = nullptr;
    for (const RowPtr& child : getChildRows()) {
        auto& row = asV2Row(*child);
        // A lost row is skipped before its pointer is compared, since a new field may have been
        // given the address of the dead one.
        if (row.isLost() || row.getShown() != wanted) continue;
        found = row.findRow(path, depth, open);
        break;
    }
    if (!found || !open) setOpen(wasOpen);
    return found;
}

void ObjectTreeView::ObjectRow::onObjIconDB() {
    want(Icon);
    invalidateIconLayout();
    getView().update();
}

void ObjectTreeView::ObjectRow::onTypeName() {
    want(Text);
    invalidateTextLayout();
    getView().update();
}

// Drops the watches for the old name before connecting those for the new one. A row that was never
// updated is left alone, as its first onUpdate() connects them.
void ObjectTreeView::ObjectRow::onNameField() {
    addFieldConnection_.disconnect();
    removeFieldConnection_.disconnect();
    nameFieldConnection_.disconnect();
    onTypeName();
    // The delete watch stays: a renamed tree still loses the object's row.
    if ((flags_ & Watched) && !isLost() && !getTree().nameField_.empty()) connectNameWatch();
}

void ObjectTreeView::ObjectRow::onHideFields() {
    // Whether a closed row makes its children follows the setting.
    wantUpdate();
}

void ObjectTreeView::ObjectRow::onAcceptedFields() {
    want(Count | Children);
    changed();
}

// FieldRow

ObjectTreeView::FieldRow::FieldRow(ObjectTreeView& view, Row* parent, Field& field)
    : VoidRow(view, parent), field_(&field) {
    setHidden(view.hideFields_);
    setText(field.getName());
    // Member fields die with their object without any other word: every
    // field is watched, not only heap fields.
    deleteConnection_ = field.sigDelete.connect([this](const SigVoidData&) { lost_ = true; });
}

ObjectTreeView::FieldRow::~FieldRow() = default;

// The lambda follows parent, so it may run only when there is one; the first argument is true for
// a missing parent as well as for the root.
Path ObjectTreeView::FieldRow::getPath() const {
    if (lost_) return Path();
    const Row* parent = getParent();
    return detail::fieldRowPath(
        !parent || !parent->getParent(), [&] { return asV2Row(*parent).getPath(); }, *field_);
}

void ObjectTreeView::FieldRow::onHideFields() { setHidden(getTree().hideFields_); }

// Rebuilds the one child of a pointer or reference field. A hidden field row counts as open,
// because its child is shown although the row itself cannot be opened by the user. If the child is
// not due yet, rebuild_ stays set for a later call.
void ObjectTreeView::FieldRow::updateSingle(bool need, Object* value) {
    if (lost_ || !need || !(isOpen() || isHidden()) || !rebuild_) return;
    ObjectTreeView& view = getTree();
    V2Filed filed(releaseChildRows());
    // The list holds one element even when value is null, and a null value becomes a void row, so
    // the child count is 1 in either case.
    setChildRows(filed.rebuild(std::vector<Object*>{value},
                               [&](Object* obj) { return obj ? view.makeRow(*this, *obj) : view.makeRow(*this); }));
    rebuild_ = false;
}

ObjectTreeView::Row* ObjectTreeView::FieldRow::findSingle(const Path& path, std::size_t depth, bool open) {
    if (lost_) return nullptr;
    // Tells the field from its value: with one step and TypeField at depth 0, 0 + 1 equals 1 and
    // this row is the answer. Any other path goes on to the child.
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return this;
    return findInChild(0, path, depth + 1, open);
}

// Due children are rebuilt, which settles the count too. Otherwise only the number is refreshed,
// and rebuild_ stays set so that opening the row makes the rows.
void ObjectTreeView::FieldRow::updateMulti(bool need) {
    if (lost_) return;
    if (need && (isOpen() || isHidden())) {
        if (!rebuild_) return;
        ObjectTreeView& view = getTree();
        V2Filed filed(releaseChildRows());
        setChildRows(filed.rebuild(detail::listValues(*field_),
                                   [&](Object* obj) { return obj ? view.makeRow(*this, *obj) : view.makeRow(*this); }));
        rebuild_ = recount_ = false;
    } else if (recount_) {
        // The cast holds because only the rows made for MFieldPtrs and MFieldRefs call this
        // method.
        setNumChildRows(static_cast<MField*>(field_)->getNum());
        recount_ = false;
    }
}

ObjectTreeView::Row* ObjectTreeView::FieldRow::findMulti(const Path& path, std::size_t depth, bool open) {
    if (lost_) return nullptr;
    if (depth + 1 == path.getNum() && path.getType() == Path::TypeField) return this;
    // Must come before path.get(depth), which needs a step at that depth. The step's index is then
    // the child position: 2 picks the third row, and an index past the end gives null in
    // findInChild().
    if (depth >= path.getNum()) return nullptr;
    return findInChild(static_cast<std::size_t>(path.get(depth).index), path, depth + 1, open);
}

template <class SetSignal, class LostSignal>
void ObjectTreeView::FieldRow::watch(SetSignal& set, LostSignal& lost) {
    detail::watchField(set, lost, setConnection_, lostConnection_, [this] {
        // Both flags are set, as a change may alter the values and their number. The rows are not
        // touched inside the signal but at the next update.
        rebuild_ = recount_ = true;
        changed();
    });
}

// The four field kinds

ObjectTreeView::FieldPtrRow::FieldPtrRow(ObjectTreeView& view, Row* parent, FieldPtr& field)
    : FieldRow(view, parent, field) {
    // The value always has exactly one row, object or void, so the count is known without making
    // it.
    setNumChildRows(1);
    watch(field.sigSet, field.sigLost);
}

ObjectTreeView::FieldPtrRow::~FieldPtrRow() = default;

void ObjectTreeView::FieldPtrRow::onUpdate(bool need) {
    if (Field* field = getField()) updateSingle(need, static_cast<FieldPtr*>(field)->get().get());
}

ObjectTreeView::Row* ObjectTreeView::FieldPtrRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findSingle(path, depth, open);
}

ObjectTreeView::FieldRefRow::FieldRefRow(ObjectTreeView& view, Row* parent, FieldRef& field)
    : FieldRow(view, parent, field) {
    setNumChildRows(1);
    watch(field.sigSet, field.sigLost);
}

ObjectTreeView::FieldRefRow::~FieldRefRow() = default;

void ObjectTreeView::FieldRefRow::onUpdate(bool need) {
    if (Field* field = getField()) updateSingle(need, static_cast<FieldRef*>(field)->get().get());
}

ObjectTreeView::Row* ObjectTreeView::FieldRefRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findSingle(path, depth, open);
}

ObjectTreeView::MFieldPtrRow::MFieldPtrRow(ObjectTreeView& view, Row* parent, MFieldPtrs& field)
    : FieldRow(view, parent, field) {
    // No count is set here, unlike for single values: it varies with the list and comes from
    // updateMulti().
    watch(field.sigReplace, field.sigLost);
}

ObjectTreeView::MFieldPtrRow::~MFieldPtrRow() = default;

void ObjectTreeView::MFieldPtrRow::onUpdate(bool need) { updateMulti(need); }

ObjectTreeView::Row* ObjectTreeView::MFieldPtrRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findMulti(path, depth, open);
}

ObjectTreeView::MFieldRefRow::MFieldRefRow(ObjectTreeView& view, Row* parent, MFieldRefs& field)
    : FieldRow(view, parent, field) {
    watch(field.sigReplace, field.sigLost);
}

ObjectTreeView::MFieldRefRow::~MFieldRefRow() = default;

void ObjectTreeView::MFieldRefRow::onUpdate(bool need) { updateMulti(need); }

ObjectTreeView::Row* ObjectTreeView::MFieldRefRow::findRow(const Path& path, std::size_t depth, bool open) {
    return findMulti(path, depth, open);
}

} // namespace Ko::Kest::GUI::V2
