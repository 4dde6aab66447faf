// The rows of the first object tree model: the shared bookkeeping with its
// Qt notifications, the root, object rows and the four field rows.
#include <koKestGUI/itemmodel/ObjectTreeModel.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koUtil/LocText.h>

#include <QtGui/QIcon>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <type_traits>

namespace Ko::Kest::GUI::V1 {

namespace {

// No child can stand at this position. findObjRow() also uses it as the upper bound from which it
// looks for the smallest match.
constexpr std::size_t v1NotFound = std::numeric_limits<std::size_t>::max();

using V1Row = ObjectTreeModel::Row;

bool isV1MultiLink(const Field& field) {
    return field.getType() == Field::TypePtrs || field.getType() == Field::TypeRefs;
}

/// The number of rows a link field gives while fields are hidden.
std::size_t v1FieldSize(const Field& field) {
    // A single link counts 1 even when it is empty, because it then shows a row without an object.
    // Positions can therefore be added up from sizes alone.
    return isV1MultiLink(field) ? std::size_t(static_cast<const MField&>(field).getNum()) : 1;
}

/// The object a single link field holds; null when none.
Object* v1SingleValue(const Field& field) {
    if (field.getType() == Field::TypePtr) return static_cast<const FieldPtr&>(field).get().get();
    if (field.getType() == Field::TypeRef) return static_cast<const FieldRef&>(field).get().get();
    return nullptr;
}

/// The objects of a list link field in value order.
template <class MF>
std::vector<Object*> v1ListValues(const MF& field) {
    std::vector<Object*> objs;
    objs.reserve(std::size_t(field.getNum()));
    for (const auto& value : field.get()) {
        // A held object is alive and of the list's class: its address is
        // taken without a look at the object (a cache miss per value). A
        // weak value's object may be on its way out, no longer an Object.
        if constexpr (std::is_same_v<MF, MFieldRefs>)
            objs.push_back(static_cast<Object*>(value.getClass()));
        else
            objs.push_back(value.get());
    }
    return objs;
}

std::vector<Object*> v1MultiValues(const Field& field) {
    if (field.getType() == Field::TypePtrs) return v1ListValues(static_cast<const MFieldPtrs&>(field));
    if (field.getType() == Field::TypeRefs) return v1ListValues(static_cast<const MFieldRefs&>(field));
    return {};
}

} // namespace

// Row

ObjectTreeModel::Row::Row(ObjectTreeModel* model, const PtrT<Row>& parent) : model_(model), parent_(parent) {
    // From here on liveRow() accepts this address; the destructor takes it back. The model must
    // therefore outlive all its rows.
    model_->liveRows_.insert(this);
}

bool ObjectTreeModel::Row::showsObject(const Object* obj) const {
    // By address: no cast of a pointer whose object may be dying.
    return objectRow_ && static_cast<const ObjectRow*>(this)->getObject() == static_cast<const Class*>(obj);
}

ObjectTreeModel::Row::~Row() {
    model_->liveRows_.erase(this);
    // liveRow() compares with this pointer and reads its children without asking the set, so it
    // must not remain after the row is gone.
    if (model_->lastLive_ == this) model_->lastLive_ = nullptr;
    children_.clear();
}

// Answers in constant time: the position stored in the child is taken as a hint and then checked
// against the list. The number of children means "not in the list", also for a row that got its
// position but is not inserted yet.
std::size_t ObjectTreeModel::Row::getChildIndex(const Row* child) const {
    if (!child) return children_.size();
    const std::size_t at = child->position_;
    return at < children_.size() && children_[at].get() == child ? at : children_.size();
}

void ObjectTreeModel::Row::renumberChildren(std::size_t from, std::size_t to) {
    // Each child's position_ must equal its place in children_, or getChildIndex() no longer finds
    // it and its index turns invalid. Whatever shifts rows has to come here for the range it
    // touched.
    for (std::size_t i = from; i < to; ++i) children_[i]->position_ = i;
}

void ObjectTreeModel::Row::indexChild(Row& child) const {
    // The address map exists only after findObjRow() has searched a long list; until then there is
    // nothing to keep up to date.
    if (byObject_ && child.objectRow_) byObject_->emplace(child.objectKey_, &child);
}

void ObjectTreeModel::Row::unindexChild(const Row& child) const {
    if (!byObject_ || !child.objectRow_) return;
    // One object may be linked several times and then has several rows under the same key, so the
    // entry of exactly this child is looked for.
    const auto [begin, end] = byObject_->equal_range(child.objectKey_);
    for (auto it = begin; it != end; ++it) {
        if (it->second == &child) {
            byObject_->erase(it);
            return;
        }
    }
}

// Flag 2 asks for this row to be fetched again, flag 1 says that some row below is marked. A
// change deep in the tree sets 2 on its row and 1 on each ancestor; a second change to the same
// row stops at the first line.
void ObjectTreeModel::Row::requestUpdate(int flags) {
    if ((updateFlags_ & flags) == flags) return;
    // A row with any mark has already told its parent, so the climb is needed only for the first
    // one.
    if (updateFlags_ == 0) {
        if (parent_)
            parent_->requestUpdate(1);
        else
            model_->requestUpdate();
    }
    updateFlags_ |= flags;
}

void ObjectTreeModel::Row::update() {
    // Iterative: a long chain of marked rows must not exhaust the stack.
    std::vector<RefT<Row>> stack{RefT<Row>(this)};
    while (!stack.empty()) {
        const RefT<Row> row = std::move(stack.back());
        stack.pop_back();
        const int flags = row->updateFlags_;
        // A marked row has marked ancestors, so nothing below an unmarked one can be waiting and
        // the branch ends here.
        if (flags == 0) continue;
        // Cleared first: a row that asks again while it is fetched is
        // marked for the next pass, not lost.
        row->updateFlags_ = 0;
        // Fetching comes before the children are read, so the walk goes on over the new list and
        // does not visit rows the fetch removed.
        if (flags & 2) row->fetch(false);
        if (flags & 1) {
            const Children& children = row->children_;
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        }
    }
}

// Sets a bare count while no children are made, and otherwise cuts the list down to n rows. It
// does not make rows: callers first bring the wanted ones to the front, then call this to drop the
// rest.
void ObjectTreeModel::Row::setNumChildren(std::size_t n) {
    const QModelIndex index = model_->getIndex(*this);
    if (children_.empty()) {
        if (n != numChildren_) {
            numChildren_ = n;
            // Views ask hasChildren again; a row not yet inserted is told
            // to nobody.
            if (index.isValid()) Q_EMIT model_->dataChanged(index, index);
        }
        return;
    }
    // Once children are made, the count is the number of rows that really exist, even if a larger
    // n is asked for.
    if (n >= children_.size()) {
        numChildren_ = children_.size();
        return;
    }
    std::vector<ObjRow> removed;
    for (std::size_t i = children_.size(); i-- > n;) {
        // Emptied bottom-up; a row without made children just goes.
        if (children_[i]->children_.empty())
            children_[i]->numChildren_ = 0;
        else
            children_[i]->setNumChildren(0);
        if (children_[i]->objectRow_) {
            auto* objRow = static_cast<ObjectRow*>(children_[i].get());
            removed.push_back(ObjRow{objRow, objRow->getObject()});
        }
    }
    // Sent while the rows still stand in the tree, so handlers can still ask for their indexes and
    // paths.
    if (!removed.empty()) model_->sigRemoveObjRows.emit(SigObjRowData(removed));
    // A handler may have changed the rows; take the count again.
    if (n >= children_.size()) return;
    // Must precede the change of children_. Qt takes the last row inclusively: going from 5
    // children to 3 removes rows 3 to 4.
    model_->beginRemoveRows(index, int(n), int(children_.size() - 1));
    // Held until Qt is told: a row's destruction must not run while the
    // model is in the middle of the removal.
    Children gone(std::make_move_iterator(children_.begin() + std::ptrdiff_t(n)),
                  std::make_move_iterator(children_.end()));
    // The slots behind n were moved from above; only now does the list match what Qt was told.
    children_.resize(n);
    for (const Child& row : gone) unindexChild(*row);
    numChildren_ = children_.size();
    model_->endRemoveRows();
}

void ObjectTreeModel::Row::insertChild(std::size_t at, const RefT<Row>& row) { insertChildren(at, Children{row}); }

void ObjectTreeModel::Row::insertChildren(std::size_t at, const Children& rows) {
    if (rows.empty()) return;
    // New rows count their children before Qt learns of them: they come
    // in with their count instead of announcing it once more.
    at = std::min(at, children_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i]->fetch(false);
        rows[i]->position_ = at + i; // while the row is at hand
    }
    // From here to endInsertRows() the list is between two states, which is why the new rows were
    // fetched beforehand.
    model_->beginInsertRows(model_->getIndex(*this), int(at), int(at + rows.size() - 1));
    children_.insert(children_.begin() + std::ptrdiff_t(at), rows.begin(), rows.end());
    // The new rows have their positions already, so only those behind them are counted again. With
    // two rows put at 1 into a list of four, the new ones hold 1 and 2, and positions 3 to 5 are
    // renewed.
    renumberChildren(at + rows.size(), children_.size());
    for (const Child& row : rows) indexChild(*row);
    numChildren_ = children_.size();
    model_->endInsertRows();
    std::vector<ObjRow> added;
    for (const Child& row : rows) {
        if (!row->objectRow_) continue;
        auto* objRow = static_cast<ObjectRow*>(row.get());
        added.push_back(ObjRow{objRow, objRow->getObject()});
    }
    // Sent after endInsertRows(), so handlers find the rows in place with valid indexes.
    if (!added.empty()) model_->sigAddObjRows.emit(SigObjRowData(added));
}

void ObjectTreeModel::Row::moveChild(std::size_t from, std::size_t to) { moveChildren(from, 1, to); }

// Moves count rows starting at from, so that the first of them ends up at to; that is its position
// after the move, not before it.
void ObjectTreeModel::Row::moveChildren(std::size_t from, std::size_t count, std::size_t to) {
    // Besides blocks that reach past the end, this catches the move onto itself, which
    // beginMoveRows() would refuse.
    if (from == to || count == 0 || from + count > children_.size() || to + count > children_.size()) return;
    const QModelIndex index = model_->getIndex(*this);
    // Qt counts the destination before the block is taken out.
    const std::size_t dest = to < from ? to : to + count;
    model_->beginMoveRows(index, int(from), int(from + count - 1), index, int(dest));
    const auto begin = children_.begin();
    // Taking A B C D E with from 1, count 2 and to 3, Qt is told destination 5, and the rotation
    // gives A D E B C: B now stands at 3. The way back, from 3 to 1, passes destination 1 and
    // restores the order.
    if (to < from)
        std::rotate(begin + std::ptrdiff_t(to), begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + count));
    else
        std::rotate(begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(from + count),
                    begin + std::ptrdiff_t(to + count));
    // Rows outside this span kept their places. The address map needs no change, since it points
    // to rows and not to positions.
    renumberChildren(std::min(from, to), std::max(from, to) + count);
    model_->endMoveRows();
}

// Finds the first row at or after from that shows obj, or v1NotFound. Short remainders are
// scanned; a longer one builds an address map once, which later inserts and removals keep current.
std::size_t ObjectTreeModel::Row::findObjRow(const Object* obj, std::size_t from) const {
    // A row that did not move is found where the search starts; a null obj
    // matches rows whose objects are gone, which no address finds.
    constexpr std::size_t shortList = 16;
    if (!obj || (!byObject_ && children_.size() <= from + shortList)) {
        for (std::size_t i = from; i < children_.size(); ++i)
            if (children_[i]->showsObject(obj)) return i;
        return v1NotFound;
    }
    // Answers the usual case, an unchanged list, without building or asking the map.
    if (from < children_.size() && children_[from]->showsObject(obj)) return from;
    if (!byObject_) {
        // Built from const code on first need. Its plain row pointers stay valid because
        // unindexChild() takes out each removed row and Root::clear() drops the whole map.
        byObject_ = std::make_unique<std::unordered_multimap<const Class*, Row*>>(children_.size());
        for (const Child& row : children_) indexChild(*row);
    }
    // The key is the address the row was made for: a row whose object died
    // and whose address went to a new object does not show it.
    std::size_t found = v1NotFound;
    const auto [begin, end] = byObject_->equal_range(obj);
    for (auto it = begin; it != end; ++it) {
        const Row& row = *it->second;
        // The map has no order, so all rows of the object are compared and the lowest position at
        // or behind from is kept.
        if (row.position_ >= from && row.position_ < found && row.showsObject(obj)) found = row.position_;
    }
    return found;
}

std::size_t ObjectTreeModel::Row::findFieldRow(const Field* field, std::size_t from) const {
    for (std::size_t i = from; i < children_.size(); ++i) {
        // Rows of the other kind may still stand in the list just after fields were shown or
        // hidden; the cast passes over them.
        const auto* row = dynamic_cast<const FieldRow*>(children_[i].get());
        if (row && row->getField().get() == field) return i;
    }
    return v1NotFound;
}

// A null obj is allowed and gives a row with the placeholder label, as for an empty link.
RefT<ObjectTreeModel::ObjectRow> ObjectTreeModel::Row::makeObjRow(Object* obj) {
    return RefT<ObjectRow>(new ObjectRow(model_, PtrT<Row>(this), PtrT<Object>(obj)));
}

// Makes the first children show list in order, reusing rows so that their subtrees, selection and
// expansion survive. Rows that are no longer wanted end up behind them, and the caller must cut
// those with setNumChildren(list.size()).
void ObjectTreeModel::Row::reconcileObjs(const std::vector<Object*>& list) {
    const std::size_t num = list.size();
    std::size_t f = 0;
    while (f < num) {
        std::size_t n = 1;
        // Rows before f are settled already. Searching from f keeps them from being taken twice,
        // so an object listed twice gets two rows.
        const std::size_t m = findObjRow(list[f], f);
        if (m != v1NotFound) {
            // The run of rows that still stand together moves as one block.
            while (f + n < num && m + n < children_.size()) {
                if (!children_[m + n]->showsObject(list[f + n])) break;
                ++n;
            }
            moveChildren(m, n, f);
        } else {
            while (f + n < num && findObjRow(list[f + n], f) == v1NotFound) ++n;
            // Neighbouring objects without a row are gathered and inserted with a single
            // notification.
            Children rows;
            rows.reserve(n);
            for (std::size_t i = 0; i < n; ++i) rows.push_back(makeObjRow(list[f + i]));
            insertChildren(f, rows);
        }
        // With rows A B C D and list C D A X, the block C D moves to the front, A is found in
        // place at 2, and X is inserted at 3. That leaves C D A X B, of which the caller's cut to
        // four drops B.
        f += n;
    }
}

// Root

ObjectTreeModel::Root::Root(ObjectTreeModel* model) : Row(model, PtrT<Row>()) {}

ObjectTreeModel::Root::~Root() {
    entryConnections_.clear();
    entries_.clear();
}

std::size_t ObjectTreeModel::Root::addEntry(const PtrT<Class>& entry, std::size_t at) {
    // Any position past the end appends; callers get the clamped value back.
    at = std::min(at, entries_.size());
    entries_.insert(entries_.begin() + std::ptrdiff_t(at), entry);
    // Both lists run in parallel: the connection at a position belongs to the entry there, so
    // inserting and erasing must touch both. A null entry keeps an empty connection and still gets
    // a row.
    entryConnections_.emplace(entryConnections_.begin() + std::ptrdiff_t(at));
    if (Class* target = entry.get()) {
        // The handler only compares the dying entry's address.
        entryConnections_[at] =
            target->sigDelete.connect([this, target](const SigVoidData&) { onEntryDeleted(target); });
    }
    fetch(false);
    return at;
}

void ObjectTreeModel::Root::addEntries(const std::vector<PtrT<Object>>& objs, std::size_t at) {
    // Continues behind the position really used, so the objects stay in order even when at was
    // past the end: with three entries present they land at 3, 4 and so on.
    for (const PtrT<Object>& obj : objs) at = addEntry(PtrT<Class>(obj), at) + 1;
}

void ObjectTreeModel::Root::onEntryDeleted(const Class* entry) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].get() != entry) continue;
        entryConnections_[i].disconnect();
        entryConnections_.erase(entryConnections_.begin() + std::ptrdiff_t(i));
        entries_.erase(entries_.begin() + std::ptrdiff_t(i));
        // An object entered twice has two connections, so each call takes out only one entry.
        break;
    }
    fetch(false);
}

void ObjectTreeModel::Root::clear() {
    entryConnections_.clear();
    entries_.clear();
    // Emptied as one reset rather than row by row. sigRemoveObjRows is not sent here;
    // ObjectTreeModel::clear() emits sigClear instead.
    model_->beginResetModel();
    // Keeps the old rows until the function returns, so that they are destroyed only after Qt has
    // finished the reset.
    Children gone = std::move(children_);
    children_.clear();
    byObject_.reset();
    numChildren_ = 0;
    // A leftover mark would make the next requestUpdate() think the model had been told already.
    updateFlags_ = 0;
    model_->endResetModel();
}

// The argument is ignored, since the root's children are made at once. With fields hidden, a field
// entry is replaced by its values: object A, a list holding B and C, and an empty single link give
// four rows, the last without an object.
void ObjectTreeModel::Root::fetch(bool) {
    if (model_->fieldsHidden_) {
        std::vector<Object*> list;
        for (const PtrT<Class>& entry : entries_) {
            Class* target = entry.get();
            if (auto* field = dynamic_cast<Field*>(target)) {
                if (isV1MultiLink(*field)) {
                    const std::vector<Object*> values = v1MultiValues(*field);
                    list.insert(list.end(), values.begin(), values.end());
                } else {
                    list.push_back(v1SingleValue(*field));
                }
            } else {
                list.push_back(dynamic_cast<Object*>(target));
            }
        }
        reconcileObjs(list);
        setNumChildren(list.size());
        return;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Class* target = entries_[i].get();
        Field* field = dynamic_cast<Field*>(target);
        // Rows before i already match their entries, so the search starts at i and repeated
        // entries get rows of their own.
        const std::size_t found = field ? findFieldRow(field, i) : findObjRow(dynamic_cast<Object*>(target), i);
        if (found == v1NotFound) {
            RefT<Row> row;
            if (field)
                row = model_->newRow(RefT<Field>(field), PtrT<Row>(this));
            else
                row = makeObjRow(dynamic_cast<Object*>(target));
            // A field of a type without a row class still needs a row, because row i must stand
            // for entry i.
            if (!row) row = makeObjRow(nullptr);
            insertChild(i, row);
        } else if (found != i) {
            moveChild(found, i);
        }
    }
    // Rows of entries that are gone were pushed behind the wanted ones and are cut here.
    setNumChildren(entries_.size());
}

// Looks for the top row where the path begins, then lets it resolve the rest from step 0. The root
// itself is the answer when no top row fits.
PtrT<V1Row> ObjectTreeModel::Root::findRow(const Path& path, std::size_t, bool make) {
    const Object* rootObj = path.getRootObj().get();
    // A child's search changes only the rows below it.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const Child& child = children_[i];
        if (const auto* objRow = dynamic_cast<const ObjectRow*>(child.get())) {
            if (objRow->getObject().get() != rootObj) continue;
            if (path.getType() == Path::TypeObject) return PtrT<Row>(child.get());
            return child->findRow(path, 0, make);
        }
        if (const auto* fieldRow = dynamic_cast<const FieldRow*>(child.get())) {
            // A field row can only match a path that names a field, and get(0) needs at least one
            // entry.
            if (path.getType() == Path::TypeObject || path.getNum() == 0) continue;
            if (fieldRow->getField().get() != path.get(0).field.get()) continue;
            return child->findRow(path, 0, make);
        }
    }
    return PtrT<Row>(this);
}

void ObjectTreeModel::Root::getPath(Path& path, const PtrT<Row>& child) {
    if (const auto* objRow = dynamic_cast<const ObjectRow*>(child.get())) {
        path = Path(objRow->getObject());
    } else if (const auto* fieldRow = dynamic_cast<const FieldRow*>(child.get())) {
        const PtrT<Field> field = fieldRow->getField();
        // A top field row starts the path at the object that owns the field; FieldRow::getPath()
        // then adds the field itself.
        path = field ? Path(field->getObj()) : Path();
    }
}

// ObjectRow

ObjectTreeModel::ObjectRow::ObjectRow(ObjectTreeModel* model, const PtrT<Row>& parent, const PtrT<Object>& object)
    : Row(model, parent), object_(object) {
    // Lets the searches recognise object rows by a flag and use static_cast, with no dynamic_cast
    // per row.
    objectRow_ = true;
    // The address is kept for the row's whole life, so unindexChild() finds the map entry even
    // after the object has died.
    objectKey_ = object_.getClass();
    Object* obj = object_.get();
    if (!obj || model_->fieldName_.empty()) return;
    if (const PtrT<FieldString> nameField = obj->findField<FieldString>(model_->fieldName_))
        connNameFieldSet_ = nameField->sigSet.connect([this](const FieldString::SigSetData&) { onNameFieldSigSet(); });
    connObjAddField_ =
        obj->sigAddField.connect([this](const Object::SigAddFieldData& data) { onPtrObjSigAddField(data); });
    connObjRemoveField_ =
        obj->sigRemoveField.connect([this](const Object::SigRemoveFieldData& data) { onPtrObjSigRemoveField(data); });
}

// The slots capture this row, while the object and its fields may live on, so every connection has
// to end here.
ObjectTreeModel::ObjectRow::~ObjectRow() {
    connObjAddField_.disconnect();
    connObjRemoveField_.disconnect();
    connNameFieldSet_.disconnect();
    fieldWatches_.clear();
}

Qt::ItemFlags ObjectTreeModel::ObjectRow::getFlags() const {
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    // With fields shown, drops go to the field rows, and the object row takes none.
    if (model_->fieldsHidden_) flags |= Qt::ItemIsDropEnabled;
    return flags;
}

std::string ObjectTreeModel::ObjectRow::getText() const {
    // The owning reference keeps the object alive while its label is put together.
    const RefT<Object> obj(object_);
    if (!obj) return getLocText(_ObjectTreeModelRowLabelObj0);
    RefT<FieldString> nameField;
    return getItemLabel(obj, model_->fieldName_, model_->typeName_, false, nameField);
}

QVariant ObjectTreeModel::ObjectRow::getIcon() const {
    const RefT<Object> obj(object_);
    if (!obj || !model_->refObjIconDB_) return QVariant();
    return model_->refObjIconDB_->find(obj);
}

std::string ObjectTreeModel::ObjectRow::getTooltip() const {
    const RefT<Object> obj(object_);
    if (!obj || model_->fieldTooltip_.empty()) return std::string();
    const PtrT<FieldString> field = obj->findField<FieldString>(model_->fieldTooltip_);
    return field ? field->get() : std::string();
}

// With make false, an unfetched row only counts its children and a fetched one brings its rows up
// to date; with make true they are made in either case. Counting alone keeps large trees cheap
// until a view expands a row.
void ObjectTreeModel::ObjectRow::fetch(bool make) {
    if (model_->fieldsHidden_)
        fetchObjRows(make);
    else
        fetchFieldRows(make);
}

void ObjectTreeModel::ObjectRow::fetchFieldRows(bool make) {
    const RefT<Object> obj(object_);
    if (!obj) {
        setNumChildren(0);
        return;
    }
    std::size_t j = 0;
    if (make || isFetched()) {
        // Iterates over a copy: inserting rows emits signals, and a handler may change the
        // object's fields.
        for (const RefT<Field>& field : Object::Fields(obj->getFields())) {
            if (!model_->isAccepted(PtrT<Field>(field.get()))) continue;
            const std::size_t p = findFieldRow(field.get(), j);
            if (p == v1NotFound) {
                const RefT<Row> row(model_->newRow(field, PtrT<Row>(this)));
                if (!row) continue;
                insertChild(j, row);
            } else if (p != j) {
                moveChild(p, j);
            }
            // j is the place of the next wanted row. Rows of fields that were removed or are no
            // longer accepted stay behind it and are cut by setNumChildren() below.
            ++j;
        }
    } else {
        for (const RefT<Field>& field : obj->getFields())
            if (model_->isAccepted(PtrT<Field>(field.get()))) ++j;
    }
    setNumChildren(j);
}

void ObjectTreeModel::ObjectRow::fetchObjRows(bool make) {
    const RefT<Object> obj(object_);
    std::set<const Field*> accepted;
    std::vector<Field*> fields;
    if (obj) {
        for (const RefT<Field>& field : obj->getFields()) {
            if (!model_->isAccepted(PtrT<Field>(field.get()))) continue;
            accepted.insert(field.get());
            fields.push_back(field.get());
        }
    }
    std::size_t count = 0;
    if (obj && (make || isFetched())) {
        // The values of all accepted fields lie end to end: a list with B and C followed by an
        // empty single link gives B, C and a null, hence three rows.
        std::vector<Object*> list;
        for (Field* field : fields) {
            if (isV1MultiLink(*field)) {
                const std::vector<Object*> values = v1MultiValues(*field);
                list.insert(list.end(), values.begin(), values.end());
            } else {
                list.push_back(v1SingleValue(*field));
            }
        }
        reconcileObjs(list);
        count = list.size();
    } else if (obj) {
        for (Field* field : fields) count += v1FieldSize(*field);
    }
    // Drops watches on fields that are no longer accepted. A watch whose own field died goes too,
    // even if a new field now has the same address, so that the new one gets its own watch below.
    for (auto it = fieldWatches_.begin(); it != fieldWatches_.end();) {
        if (accepted.count(it->first) && it->second.field)
            ++it;
        else
            it = fieldWatches_.erase(it);
    }
    // Unfetched rows need watches as well, because their child count depends on the fields'
    // values.
    for (Field* field : fields)
        if (fieldWatches_.find(field) == fieldWatches_.end()) addFieldWatch(*field);
    setNumChildren(count);
}

void ObjectTreeModel::ObjectRow::addFieldWatch(Field& field) {
    FieldWatch& watch = fieldWatches_[&field];
    watch.field = PtrT<Field>(&field);
    // Generic, so that one slot serves signals with different data types. It only marks the row;
    // the fetch waits for update().
    auto refetch = [this](const auto&) { requestUpdate(2); };
    switch (field.getType()) {
        case Field::TypePtr: {
            auto& f = static_cast<FieldPtr&>(field);
            // Setting the object the field already holds changes nothing.
            watch.value = f.sigSet.connect([this, &f](const FieldPtr::SigSetData& data) {
                if (data.oldValue.get() != f.get().get()) requestUpdate(2);
            });
            watch.lost = f.sigLost.connect(refetch);
            break;
        }
        case Field::TypeRef: {
            auto& f = static_cast<FieldRef&>(field);
            watch.value = f.sigSet.connect([this, &f](const FieldRef::SigSetData& data) {
                if (data.oldValue.get() != f.get().get()) requestUpdate(2);
            });
            watch.lost = f.sigLost.connect(refetch);
            break;
        }
        case Field::TypePtrs: {
            auto& f = static_cast<MFieldPtrs&>(field);
            // One replace signal covers every change of a list, so the whole row is fetched again;
            // reconcileObjs() then touches only the rows that differ.
            watch.value = f.sigReplace.connect(refetch);
            watch.lost = f.sigLost.connect(refetch);
            break;
        }
        case Field::TypeRefs: {
            auto& f = static_cast<MFieldRefs&>(field);
            watch.value = f.sigReplace.connect(refetch);
            watch.lost = f.sigLost.connect(refetch);
            break;
        }
        default: break;
    }
}

void ObjectTreeModel::ObjectRow::labelChanged() {
    const QModelIndex index = model_->getIndex(*this);
    // Without a list of roles Qt assumes that all may have changed, so views read the text, icon
    // and tooltip again.
    Q_EMIT model_->dataChanged(index, index);
}

void ObjectTreeModel::ObjectRow::onPtrObjSigAddField(const Object::SigAddFieldData& data) {
    const RefT<Object> obj(object_);
    // The field is looked up by its index, so an index past the end leaves nothing to do.
    if (!obj || data.index >= obj->getNumFields()) return;
    const RefT<Field>& field = obj->getField(data.index);
    if (!model_->fieldName_.empty() && field->getName() == model_->fieldName_ &&
        field->getType() == Field::TypeString) {
        labelChanged();
        connNameFieldSet_.disconnect();
        // The object now has a name field: from here on changes of its value refresh the label.
        connNameFieldSet_ = static_cast<FieldString&>(*field).sigSet.connect(
            [this](const FieldString::SigSetData&) { onNameFieldSigSet(); });
    }
    if (model_->isAccepted(PtrT<Field>(field.get()))) requestUpdate(2);
}

void ObjectTreeModel::ObjectRow::onPtrObjSigRemoveField(const Object::SigRemoveFieldData& data) {
    const Field& field = *data.field;
    if (!model_->fieldName_.empty() && field.getName() == model_->fieldName_ && field.getType() == Field::TypeString) {
        connNameFieldSet_.disconnect();
        labelChanged();
    }
    // Only marks the row. Its children are worked out again in update(), from the fields the
    // object has by then.
    if (model_->isAccepted(PtrT<Field>(data.field.get()))) requestUpdate(2);
}

void ObjectTreeModel::ObjectRow::onNameFieldSigSet() { labelChanged(); }

// step is the number of the path entry to resolve next; the entries before it led to this row.
PtrT<V1Row> ObjectTreeModel::ObjectRow::findRow(const Path& path, std::size_t step, bool make) {
    // A path that ends here must name a value, since an object row stands for a value. A field
    // path has no row while fields are hidden.
    if (step >= path.getNum()) {
        return step == path.getNum() && path.getType() == Path::TypeValue ? PtrT<Row>(this) : PtrT<Row>();
    }
    const Path::Entry& entry = path.get(step);
    if (!model_->isAccepted(entry.field)) return PtrT<Row>();
    if (make && !isFetched()) fetch(true);
    if (!model_->fieldsHidden_) {
        // The copy holds the rows while a child's search may fetch and set off handlers.
        for (const Child& child : Children(children_)) {
            const auto* fieldRow = dynamic_cast<const FieldRow*>(child.get());
            if (fieldRow && fieldRow->getField().get() == entry.field.get()) return child->findRow(path, step, make);
        }
        return PtrT<Row>();
    }
    const RefT<Object> obj(object_);
    if (!obj) return PtrT<Row>();
    // Position of the current field's first row, summed from the sizes of the accepted fields
    // before it.
    std::size_t p = 0;
    for (const RefT<Field>& field : obj->getFields()) {
        if (!model_->isAccepted(PtrT<Field>(field.get()))) continue;
        if (field.get() == entry.field.get()) {
            // Written as a subtraction so that a huge index cannot overflow the sum. With 5
            // children, p at 3 and index 2, 3 is not below 5 - 2, so position 5 is refused.
            if (entry.index >= children_.size() || p >= children_.size() - std::size_t(entry.index)) return PtrT<Row>();
            const RefT<Row> child = children_[p + std::size_t(entry.index)];
            return child->findRow(path, step + 1, make);
        }
        p += v1FieldSize(*field);
    }
    return PtrT<Row>();
}

// The parent writes the path down to this row first. With fields shown nothing is added here,
// because the child is a field row and adds itself.
void ObjectTreeModel::ObjectRow::getPath(Path& path, const PtrT<Row>& child) {
    if (parent_) parent_->getPath(path, PtrT<Row>(this));
    if (!model_->fieldsHidden_ || !child) return;
    const RefT<Object> obj(object_);
    if (!obj) return;
    // Counts down through the accepted fields. For child 2 under a list of two values and a single
    // link, the list takes off 2, and the remaining 0 falls on the single link.
    std::size_t n = getChildIndex(child.get());
    for (const RefT<Field>& field : obj->getFields()) {
        if (!model_->isAccepted(PtrT<Field>(field.get()))) continue;
        if (isV1MultiLink(*field)) {
            auto& multi = static_cast<MField&>(*field);
            if (n < multi.getNum()) {
                path.pushValue(multi, n);
                return;
            }
            n -= std::size_t(multi.getNum());
        } else {
            if (n == 0) {
                path.pushValue(*field);
                return;
            }
            --n;
        }
    }
}

// FieldRow

ObjectTreeModel::FieldRow::FieldRow(ObjectTreeModel* model, const PtrT<Row>& parent) : Row(model, parent) {}

ObjectTreeModel::FieldRow::~FieldRow() {
    connValue_.disconnect();
    connFieldLost_.disconnect();
}

Qt::ItemFlags ObjectTreeModel::FieldRow::getFlags() const {
    // Field rows can be selected and dropped on, but not dragged.
    return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
}

std::string ObjectTreeModel::FieldRow::getText() const {
    const PtrT<Field> field = getField();
    return field ? field->getName() : std::string();
}

void ObjectTreeModel::FieldRow::getPath(Path& path, const PtrT<Row>& child) {
    if (parent_) parent_->getPath(path, PtrT<Row>(this));
    const PtrT<Field> field = getField();
    if (!field) return;
    // Without a child the path ends at the field itself; otherwise it goes on to the value that
    // the child row shows.
    if (!child)
        path.pushField(*field);
    else if (isV1MultiLink(*field))
        path.pushValue(static_cast<MField&>(*field), getChildIndex(child.get()));
    else
        path.pushValue(*field);
}

// A template because each field kind has its own signal types. Both slots only mark the row, so
// several changes before update() lead to one fetch.
template <class ValueSignal, class LostSignal>
void ObjectTreeModel::FieldRow::watch(ValueSignal& value, LostSignal& lost) {
    connValue_ = value.connect([this](const typename ValueSignal::Data&) { requestUpdate(2); });
    connFieldLost_ = lost.connect([this](const typename LostSignal::Data&) { requestUpdate(2); });
}

void ObjectTreeModel::FieldRow::fetchSingle(bool make, Field* field, Object* value) {
    if (!field) {
        setNumChildren(0);
        return;
    }
    if (make || isFetched()) {
        // A new row goes in front, and setNumChildren(1) below cuts the old one. An empty link
        // matches a row whose object is gone, so that row is kept.
        if (children_.empty() || !children_[0]->showsObject(value)) {
            const RefT<Row> row(makeObjRow(value));
            insertChild(0, row);
        }
    }
    // The count is 1 even for an empty link, in line with v1FieldSize().
    setNumChildren(1);
}

void ObjectTreeModel::FieldRow::fetchMulti(bool make, Field* field) {
    if (!field) {
        setNumChildren(0);
        return;
    }
    // Nobody has asked for the rows yet, so the number of values is enough.
    if (!make && !isFetched()) {
        setNumChildren(v1FieldSize(*field));
        return;
    }
    // A copy of the values, because the list may change through handlers while rows are inserted
    // and moved.
    const std::vector<Object*> values = v1MultiValues(*field);
    reconcileObjs(values);
    setNumChildren(values.size());
}

PtrT<V1Row> ObjectTreeModel::FieldRow::findValue(const Path& path, std::size_t step, bool make) {
    if (step >= path.getNum()) return PtrT<Row>();
    const PtrT<Field> field = getField();
    const Path::Entry& entry = path.get(step);
    if (!field || entry.field.get() != field.get()) return PtrT<Row>();
    // The last entry of a field path is this row itself. A value path goes on to the child, which
    // answers with itself once the steps are used up.
    if (step + 1 == path.getNum() && path.getType() != Path::TypeValue)
        return path.getType() == Path::TypeField ? PtrT<Row>(this) : PtrT<Row>();
    if (make && !isFetched()) fetch(true);
    // A single field's one value stands at 0; a list's values in order.
    const bool multi = isV1MultiLink(*field);
    if ((!multi && entry.index != 0) || entry.index >= children_.size()) return PtrT<Row>();
    const RefT<Row> child = children_[std::size_t(entry.index)];
    return child->findRow(path, step + 1, make);
}

// The four field kinds

template <class F>
ObjectTreeModel::FieldRowT<F>::FieldRowT(ObjectTreeModel* model, const PtrT<Row>& parent, const PtrT<Field>& field)
    : FieldRow(model, parent), field_(field) {
    // May be null if the field is already gone; the row then has no connections, and fetch() gives
    // it no children.
    F* f = field_.get();
    if (!f) return;
    if constexpr (std::is_base_of_v<MField, F>)
        watch(f->sigReplace, f->sigLost);
    else
        watch(f->sigSet, f->sigLost);
}

template <class F>
ObjectTreeModel::FieldRowT<F>::~FieldRowT() = default;

template <class F>
void ObjectTreeModel::FieldRowT<F>::fetch(bool make) {
    F* field = field_.get();
    if constexpr (std::is_base_of_v<MField, F>)
        fetchMulti(make, field);
    else
        fetchSingle(make, field, field ? field->get().get() : nullptr);
}

// The member templates are defined only in this source file, so the four kinds that newRow()
// creates must be instantiated here for other files to link.
template class ObjectTreeModel::FieldRowT<FieldPtr>;
template class ObjectTreeModel::FieldRowT<FieldRef>;
template class ObjectTreeModel::FieldRowT<MFieldPtrs>;
template class ObjectTreeModel::FieldRowT<MFieldRefs>;

} // namespace Ko::Kest::GUI::V1
