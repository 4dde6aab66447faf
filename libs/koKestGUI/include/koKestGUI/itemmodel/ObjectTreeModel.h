// The first object tree as a Qt item model: one column, one hidden top row
// (the root) under which the caller's entries stand, objects or link
// fields. An object row opens onto rows of its accepted link fields, a
// field row onto rows of the objects it holds, on down the object graph;
// with fields hidden an object row shows the objects of its fields
// directly.
//
// Rows announce how many children they would have and make them only when
// Qt fetches. A change of the shown objects only marks the rows concerned
// and emits sigUpdate once; update() then reconciles each marked row with
// its data: rows that still fit are kept and moved, missing ones inserted
// and the rest removed, so that expansion, selection and persistent indexes
// survive.
//
// The model never changes model objects: drops are judged by the drop rules
// or the sigCanDrop handlers and carried out by the sigDrop handlers.
//
// GUI thread only; the objects it shows must be changed on that thread too.
#pragma once

#include <koKest/ClassFieldsMap.h>
#include <koKest/Field.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koKest/Path.h>
#include <koKest/ScopedConnection.h>

#include <koUtil/Class.h>
#include <koUtil/Signal.h>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QVariant>

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Ko::Kest {
class Exporter;
}
namespace Ko::Kest::Xml {
class Importer;
}

namespace Ko::Kest::GUI {

class ObjectIconDB;

/// The text of a row that shows no object: "void".
extern const char* const _ObjectTreeModelRowLabelObj0;

namespace V1 {

class ObjectTreeModel : public QAbstractItemModel {
public:
    class Row;
    class Root;
    class ObjectRow;
    class FieldRow;
    /// The row of one kind of link field.
    template <class F>
    class FieldRowT;
    using FieldPtrRow = FieldRowT<FieldPtr>;
    using FieldRefRow = FieldRowT<FieldRef>;
    using MFieldPtrRow = FieldRowT<MFieldPtrs>;
    using MFieldRefRow = FieldRowT<MFieldRefs>;

    using ObjList = std::vector<RefT<Object>>;

    /// An object row and the object it shows; null/null for an index that
    /// names no object row.
    struct ObjRow {
        ObjectRow* row = nullptr;
        PtrT<Object> obj;
    };
    /// Rows inserted (in order) or about to be removed (last one first).
    struct SigObjRowData : SigVoidData {
        explicit SigObjRowData(const std::vector<ObjRow>& r) : rows(r) {}
        const std::vector<ObjRow>& rows;
    };
    /// One drop request.
    struct DropData {
        Qt::DropAction action = Qt::IgnoreAction;
        ObjList objs;     //!< the dragged objects, or new ones read from XML
        ObjList copyObjs; //!< copies made when the drag started
        bool fromXml = false;
        Path rowPath;          //!< of the row the drop is on or in
        int row = -1;          //!< the position Qt gives; -1 on the row itself
        Path fieldPath;        //!< of the field that would receive the objects
        std::size_t index = 0; //!< in that field; all bits set: append
    };
    struct SigDropData : SigVoidData {
        explicit SigDropData(const DropData& d)
            : action(d.action),
              objs(d.objs),
              copyObjs(d.copyObjs),
              fromXml(d.fromXml),
              rowPath(d.rowPath),
              row(d.row),
              fieldPath(d.fieldPath),
              index(d.index) {}
        Qt::DropAction action;
        const ObjList& objs;
        const ObjList& copyObjs;
        bool fromXml;
        const Path& rowPath;
        int row;
        const Path& fieldPath;
        std::size_t index;
    };
    struct SigCanDropData : SigDropData {
        SigCanDropData(const DropData& d, bool& r) : SigDropData(d), result(r) {}
        bool& result; //!< false on entry; the handler writes its answer
    };

    ObjectTreeModel(const RefT<Exporter>& xmlExporter, const RefT<Xml::Importer>& xmlImporter);
    ~ObjectTreeModel() override;
    ObjectTreeModel(const ObjectTreeModel&) = delete;
    ObjectTreeModel& operator=(const ObjectTreeModel&) = delete;

    // Qt's item model. The top level holds the root row alone: `index` of
    // an invalid parent is the root's index whatever the row number.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    /// The children made so far.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    /// Whether the row announces children, made or not.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// Empty: drops are judged by canDropMimeData alone.
    QStringList mimeTypes() const override;
    /// The object formats of the objects of the object rows among the
    /// indexes; the lists stay with the model until the next call.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    /// False when the drop is refused or a sigDrop handler failed: the drag
    /// source must not take a failed drop for done.
    bool dropMimeData(const QMimeData* mime, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override { return dropActions_; }
    Qt::DropActions supportedDragActions() const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Settings; each change that alters what rows show tells the views.
    const RefT<Exporter>& getXmlExporter() const { return xmlExporter_; }
    const RefT<Xml::Importer>& getXmlImporter() const { return xmlImporter_; }
    const RefT<ObjectIconDB>& getObjIconDB() const { return refObjIconDB_; }
    /// Announces a layout change also for the table already set.
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB);
    const std::string& getFieldName() const { return fieldName_; }
    /// The string field whose value names an object row. Rows made before
    /// go on watching the name field they found.
    void setFieldName(const std::string& name);
    bool isTypeName() const { return typeName_; }
    void setTypeName(bool typeName);
    const std::string& getFieldTooltip() const { return fieldTooltip_; }
    void setFieldTooltip(const std::string& name);
    /// Which (class, field) pairs get rows; an empty map takes every link
    /// field. A change refetches every row.
    void addAcceptedField(const std::string& className, const std::string& fieldName);
    void removeAcceptedField(const std::string& className, const std::string& fieldName);
    /// Empties the map; rows follow at their next refetch.
    void clearAcceptedFields() { acceptedFields_.clear(); }
    bool isAccepted(const PtrT<Field>& field) const;
    bool isHideFields() const { return fieldsHidden_; }
    void hideFields(bool hide);
    Qt::DropActions getDropActions() const { return dropActions_; }
    void setDropActions(Qt::DropActions actions) { dropActions_ = actions; }
    /// A list kept for callers; nothing reads it.
    void addMimeType(const std::string& type) { mimeTypeSet_.insert(type); }
    void removeMimeType(const std::string& type) { mimeTypeSet_.erase(type); }
    void clearMimeTypes() { mimeTypeSet_.clear(); }

    /// Inserts a top-level entry at `at`, lowered to the number of entries;
    /// returns the position used. Entries must not be null.
    std::size_t addRow(const PtrT<Object>& obj, std::size_t at);
    std::size_t addRow(FieldPtr& field, std::size_t at);
    std::size_t addRow(FieldRef& field, std::size_t at);
    std::size_t addRow(MFieldPtrs& field, std::size_t at);
    std::size_t addRow(MFieldRefs& field, std::size_t at);
    /// The objects one after the other from `at` on.
    void addRows(const std::vector<PtrT<Object>>& objs, std::size_t at);
    /// Removes every entry (a model reset) and emits sigClear.
    void clear();
    /// Applies every pending row update now.
    void update();
    /// Emits sigUpdate.
    void requestUpdate();

    /// The row of the path, made on the way with `make`. The root's index
    /// for a path that matches no top-level row; invalid when a deeper step
    /// is not found.
    QModelIndex makeIndex(const Path& path, bool make);
    /// False for an index without a row and for the root.
    bool getPath(const QModelIndex& index, Path& path) const;
    ObjRow getObjRow(const QModelIndex& index) const;
    /// The row must not be null.
    QModelIndex getIndex(ObjectRow* row) const;

    Ko::SignalT<SigObjRowData> sigAddObjRows;
    /// Before object rows go; for a destroyed entry the object's
    /// destruction has begun: handlers compare it, never call it.
    Ko::SignalT<SigObjRowData> sigRemoveObjRows;
    Ko::SignalT<SigVoidData> sigClear;
    /// Carries out an accepted drop.
    Ko::SignalT<SigDropData> sigDrop;
    /// When a handler is connected, the handlers alone decide drops.
    mutable Ko::SignalT<SigCanDropData> sigCanDrop;
    /// A row asked for an update; emitted once until update() ran.
    Ko::SignalT<SigVoidData> sigUpdate;

private:
    friend class Row;
    friend class Root;
    friend class ObjectRow;
    friend class FieldRow;

    QModelIndex getIndex(const Row& row) const;
    RefT<Row> getRow(const QModelIndex& index) const;
    /// getRow for queries that change no row: no reference taken.
    Row* liveRow(const QModelIndex& index) const;
    bool getPath(const PtrT<Row>& row, Path& path) const;
    RefT<FieldRow> newRow(const RefT<Field>& field, const PtrT<Row>& parent);
    /// The row, then every row below it, a row before its children (rows
    /// its call makes included). Runs on an explicit stack.
    template <class F>
    void forAllRows(const RefT<Row>& row, F f);
    /// Every row's fetch(false), the root first.
    void refetchAll();
    bool makeDropData(DropData& data, const QMimeData& mime, Qt::DropAction action, int row,
                      const QModelIndex& parent) const;
    bool canDrop(const DropData& data) const;
    /// The drop data and its target field for a drop that canDrop takes;
    /// false when none does.
    bool chooseDrop(DropData& data, const QMimeData* mime, Qt::DropAction action, int row,
                    const QModelIndex& parent) const;
    void onRefObjIconDBSigDelete(const SigVoidData& deleted);

    std::unordered_set<const Row*> liveRows_;
    mutable Row* lastLive_ = nullptr; //!< the row liveRow last found in the set
    RefT<Exporter> xmlExporter_;
    RefT<Xml::Importer> xmlImporter_;
    RefT<ObjectIconDB> refObjIconDB_;
    std::string fieldName_;
    bool typeName_ = true;
    std::string fieldTooltip_;
    ClassFieldsMap acceptedFields_;
    bool fieldsHidden_ = false;
    Qt::DropActions dropActions_ = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    std::set<std::string> mimeTypeSet_;
    RefT<Root> root_;
    mutable ObjList dragObjs_;
    mutable ObjList dragCopies_;
    ScopedConnection objIconDBConnection_;
};

/// Base of every row: owns its children, knows its parent weakly.
class ObjectTreeModel::Row : public Ko::Class {
public:
    /// Owns one count of a child row, as a RefT<Row> does, through the
    /// row's own count, but moves as a plain pointer: turning or shifting a
    /// long list of rows takes no lock per row.
    class Child {
    public:
        Child() = default;
        template <class R>
        Child(const RefT<R>& row) : row_(hold(row.get())) {}
        Child(const Child& other) : row_(hold(other.row_)) {}
        Child(Child&& other) noexcept : row_(other.row_) { other.row_ = nullptr; }
        Child& operator=(Child other) noexcept {
            std::swap(row_, other.row_);
            return *this;
        }
        ~Child() {
            if (row_) row_->release();
        }
        Row* get() const { return row_; }
        Row* operator->() const { return row_; }
        Row& operator*() const { return *row_; }
        explicit operator bool() const { return row_ != nullptr; }
        operator RefT<Row>() const { return RefT<Row>(row_); }

    private:
        static Row* hold(Row* row) { return row && row->Class::hold() ? row : nullptr; }

        Row* row_ = nullptr;
    };
    using Children = std::vector<Child>;

    ~Row() override;
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    virtual Qt::ItemFlags getFlags() const = 0;
    /// UTF-8.
    virtual std::string getText() const = 0;
    virtual QVariant getIcon() const { return QVariant(); }
    virtual std::string getTooltip() const { return std::string(); }
    /// Reconciles the children with the data when `make` or when they are
    /// made; otherwise only announces how many there would be.
    virtual void fetch(bool make) = 0;
    /// The row that shows `path` from entry `step` on; null when none.
    virtual PtrT<Row> findRow(const Path& path, std::size_t step, bool make) = 0;
    /// Writes the path of `child`, or of this row for a null child.
    virtual void getPath(Path& path, const PtrT<Row>& child) = 0;

    ObjectTreeModel* getModel() const { return model_; }
    const PtrT<Row>& getParent() const { return parent_; }
    const Children& getChildren() const { return children_; }
    std::size_t getNumChildren() const { return numChildren_; }
    /// The number of children when `child` is none of them.
    std::size_t getChildIndex(const Row* child) const;
    bool isFetched() const { return numChildren_ != 0 && numChildren_ == children_.size(); }
    /// Whether this is an object row showing obj (by address; a null obj
    /// matches a row whose object is null or gone).
    bool showsObject(const Object* obj) const;
    /// flags 2: this row waits for a refetch; 1: a row below waits.
    void requestUpdate(int flags);
    /// Applies the pending refetches of this row and the rows below.
    void update();

protected:
    Row(ObjectTreeModel* model, const PtrT<Row>& parent);
    /// Announces n children, or removes the made ones from n on (their
    /// subtrees first).
    void setNumChildren(std::size_t n);
    /// New rows count their children (fetch(false)) before they go in.
    void insertChild(std::size_t at, const RefT<Row>& row);
    void insertChildren(std::size_t at, const Children& rows);
    void moveChild(std::size_t from, std::size_t to);
    void moveChildren(std::size_t from, std::size_t count, std::size_t to);
    /// Makes children 0 to N-1 show the objects of the list in order,
    /// reusing object rows; the rows left behind stand from N on.
    void reconcileObjs(const std::vector<Object*>& list);
    /// The first child at or after `from` that is an object row showing
    /// obj (a null obj matches a row whose object is null or gone); all
    /// bits set when none. Long lists are searched through byObject_.
    std::size_t findObjRow(const Object* obj, std::size_t from) const;
    /// The first field row at or after `from` showing the field; all bits
    /// set when none.
    std::size_t findFieldRow(const Field* field, std::size_t from) const;
    RefT<ObjectRow> makeObjRow(Object* obj);

private:
    /// Gives children from `from` on their positions.
    void renumberChildren(std::size_t from, std::size_t to);
    void indexChild(Row& child) const;
    void unindexChild(const Row& child) const;

protected:
    ObjectTreeModel* model_;
    PtrT<Row> parent_;
    /// Where the row stands among its parent's children.
    std::size_t position_ = 0;
    std::size_t numChildren_ = 0;
    Children children_;
    /// The object rows among the children by the address of the object
    /// each was made for, made once a search would walk a long list.
    mutable std::unique_ptr<std::unordered_multimap<const Class*, Row*>> byObject_;
    const Class* objectKey_ = nullptr; //!< an object row's object as made
    int updateFlags_ = 0;
    bool objectRow_ = false;
};

/// The single top row; its children are the caller's entries.
class ObjectTreeModel::Root : public Row {
public:
    explicit Root(ObjectTreeModel* model);
    ~Root() override;
    Qt::ItemFlags getFlags() const override { return Qt::NoItemFlags; }
    std::string getText() const override { return std::string(); }
    void fetch(bool make) override;
    PtrT<Row> findRow(const Path& path, std::size_t step, bool make) override;
    void getPath(Path& path, const PtrT<Row>& child) override;
    /// Inserts an object or a link field at `at` (lowered to the number of
    /// entries) and reconciles; returns the position used.
    std::size_t addEntry(const PtrT<Class>& entry, std::size_t at);
    void addEntries(const std::vector<PtrT<Object>>& objs, std::size_t at);
    void clear();

private:
    void onEntryDeleted(const Class* entry);

    std::vector<PtrT<Class>> entries_;
    std::vector<ScopedConnection> entryConnections_;
};

/// One object, or nothing (the value of an empty link).
class ObjectTreeModel::ObjectRow : public Row {
public:
    ObjectRow(ObjectTreeModel* model, const PtrT<Row>& parent, const PtrT<Object>& object);
    ~ObjectRow() override;
    /// Draggable; a drop target while fields are hidden.
    Qt::ItemFlags getFlags() const override;
    std::string getText() const override;
    QVariant getIcon() const override;
    std::string getTooltip() const override;
    void fetch(bool make) override;
    PtrT<Row> findRow(const Path& path, std::size_t step, bool make) override;
    void getPath(Path& path, const PtrT<Row>& child) override;
    const PtrT<Object>& getObject() const { return object_; }

private:
    struct FieldWatch {
        PtrT<Field> field;
        ScopedConnection value;
        ScopedConnection lost;
    };

    void fetchFieldRows(bool make);
    void fetchObjRows(bool make);
    void addFieldWatch(Field& field);
    void onPtrObjSigAddField(const Object::SigAddFieldData& data);
    void onPtrObjSigRemoveField(const Object::SigRemoveFieldData& data);
    void onNameFieldSigSet();
    void labelChanged();

    PtrT<Object> object_;
    ScopedConnection connObjAddField_;
    ScopedConnection connObjRemoveField_;
    ScopedConnection connNameFieldSet_;
    /// While fields are hidden: the accepted link fields, by address.
    std::map<const Field*, FieldWatch> fieldWatches_;
};

/// One link field; base of the four kinds.
class ObjectTreeModel::FieldRow : public Row {
public:
    ~FieldRow() override;
    Qt::ItemFlags getFlags() const override;
    /// The field's name; empty once it is gone.
    std::string getText() const override;
    void getPath(Path& path, const PtrT<Row>& child) override;
    /// Null once the field is gone.
    virtual PtrT<Field> getField() const = 0;

protected:
    FieldRow(ObjectTreeModel* model, const PtrT<Row>& parent);
    /// The fetch of a single field holding `value`.
    void fetchSingle(bool make, Field* field, Object* value);
    /// The fetch of a list field.
    void fetchMulti(bool make, Field* field);
    /// The row of the path's value step `step` in this field, or this row
    /// when the path ends at the field.
    PtrT<Row> findValue(const Path& path, std::size_t step, bool make);
    /// Both signals ask for a refetch.
    template <class ValueSignal, class LostSignal>
    void watch(ValueSignal& value, LostSignal& lost);

    ScopedConnection connValue_; //!< set (single kinds) or replace (lists)
    ScopedConnection connFieldLost_;
};

template <class F>
class ObjectTreeModel::FieldRowT : public FieldRow {
public:
    FieldRowT(ObjectTreeModel* model, const PtrT<Row>& parent, const PtrT<Field>& field);
    ~FieldRowT() override;
    void fetch(bool make) override;
    PtrT<Row> findRow(const Path& path, std::size_t step, bool make) override { return findValue(path, step, make); }
    PtrT<Field> getField() const override { return field_; }

private:
    PtrT<F> field_; //!< null when the field given is of another kind
};

extern template class ObjectTreeModel::FieldRowT<FieldPtr>;
extern template class ObjectTreeModel::FieldRowT<FieldRef>;
extern template class ObjectTreeModel::FieldRowT<MFieldPtrs>;
extern template class ObjectTreeModel::FieldRowT<MFieldRefs>;

} // namespace V1
} // namespace Ko::Kest::GUI
