// The object tree on the tree view with owned rows: each top-level entry is
// an object (or a list of references, or nothing), an object row opens onto
// rows for its link fields, and a field row onto rows for the objects it
// holds, on down the object graph.
//
// The view shows what the shared-row object tree shows and is set up the same
// way, but without the address switch: rows are made lazily, follow the model
// by themselves and reuse the child rows that still show the same object or
// field; selection, the current row and drop targets are told as Kest paths;
// drops are handed to the handlers of sigDrop, and an object is renamed in
// place through its name field. Every drop question writes its trace lines to
// standard output.
//
// GUI thread only; the model it shows must be changed on that thread too.
#pragma once

#include <koKestGUI/ObjectTreeSettings.h>
#include <koKestGUI/ObjectTreeView.h>

#include <koKest/ClassFieldsMap.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koKest/Path.h>
#include <koKest/ScopedConnection.h>

#include <koGUI/V2TreeView.h>
#include <koUtil/Error.h>
#include <koUtil/Signal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Kest::GUI::V2 {

class ObjectTreeView : public Ko::GUI::V2::TreeView, public detail::ObjectTreeSettings<ObjectTreeView> {
public:
    using Row = Ko::GUI::V2::TreeView::Row;
    using RowPtr = std::unique_ptr<Row>;
    using ObjList = std::vector<RefT<Object>>;

    class VoidRow;
    class Root;
    class ObjectRow;
    class FieldRow;
    class FieldPtrRow;
    class FieldRefRow;
    class MFieldPtrRow;
    class MFieldRefRow;

    /// The references are valid while the signal runs.
    struct SigRowMenuData : SigVoidData {
        SigRowMenuData(Row* r, const QPoint& p) : row(r), pos(p) {}
        Row* row;          //!< null beside all rows
        const QPoint& pos; //!< in viewport coordinates
    };
    struct SigEditRowErrorData : SigVoidData {
        SigEditRowErrorData(Row& r, const std::string& t, const Ko::Error& e) : row(r), text(t), error(e) {}
        Row& row;
        const std::string& text; //!< the refused name
        const Ko::Error& error;  //!< the veto
    };
    using SigDropData = GUI::ObjectTreeView::SigDropData;
    using SigCanDropData = GUI::ObjectTreeView::SigCanDropData;

    explicit ObjectTreeView(QWidget* parent = nullptr);
    ObjectTreeView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent = nullptr);
    ~ObjectTreeView() override;

    /// Refreshes every icon, also for the table already set.
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB);
    /// A link field the map selects (every link field while it is empty).
    bool isAccepted(const Field& field) const;

    /// Inserts a top-level entry (a null object shows "void") at index,
    /// lowered to the number of entries; returns the index used.
    std::size_t addRow(const RefT<Object>& obj, std::size_t index);
    std::size_t addRow(MFieldT<FieldTypeRefs>& field, std::size_t index);
    /// The objects one after the other from index on.
    void addRows(const std::vector<PtrT<Object>>& objs, std::size_t index);
    /// Nothing for an index at or past the number of entries.
    void removeRow(std::size_t index);
    /// Removes every entry and emits sigClear.
    void clear();

    /// Null for other rows and for a row whose object is gone.
    Object* getRowObj(const Row* row) const;
    Field* getRowField(const Row* row) const;
    /// Empty for a null row and for a row whose object or field is gone.
    Path getRowPath(const Row* row) const;
    Path getCurrent() const;
    /// Appends the paths of the selected rows in pre-order.
    void getSel(std::vector<Path>& paths);
    /// Selects the rows of the paths; paths that lead nowhere select nothing.
    void setSel(const std::vector<Path>& paths);

    Ko::SignalT<Ko::GUI::V2::TreeView::SigRowData> sigMakeRow; //!< every new row
    Ko::SignalT<SigRowMenuData> sigRowMenu;
    Ko::SignalT<SigVoidData> sigClear;
    Ko::SignalT<SigEditRowErrorData> sigEditRowError;
    /// A drop was made; the handlers carry it out.
    Ko::SignalT<SigDropData> sigDrop;
    /// When a handler is connected, the handlers alone decide drops.
    Ko::SignalT<SigCanDropData> sigCanDrop;

protected:
    RowPtr makeRow(VoidRow& parent, Object& obj);
    /// Empty for a field that is no link field.
    RowPtr makeRow(VoidRow& parent, Field& field);
    RowPtr makeRow(VoidRow& parent);
    /// The row of the path, made on the way; with open false every row
    /// opened on the way is closed again.
    Row* makeRow(const Path& path, bool open);

    void mouseMoveEvent(QMouseEvent* event) override;
    QMimeData* makeMimeData(const Rows& rows) override;
    void onRequestContextMenu(Row* row, const QPoint& pos) override;
    void onEditRow(Row* row) override;
    void onEditRowConfirm(Row* row, const std::string& text) override;
    bool onCanDrop(QDropEvent& event, Row* row, std::size_t index) override;
    void onDrop(QDropEvent& event, Row* row, std::size_t index) override;

private:
    template <class V>
    friend struct detail::RowViews;
    friend class detail::ObjectTreeSettings<ObjectTreeView>;
    using DropData = detail::ObjectDropData;

    Root& getRoot();
    const Root& getRoot() const;
    /// Calls `notify` on every row that exists, root first, depth first,
    /// with the widget's updates off.
    void walkRows(void (VoidRow::*notify)());
    /// Reads the drop, writes its trace and picks its receiving field; false
    /// when there is none.
    bool makeDropData(DropData& drop, const QMimeData& mime, Qt::DropAction action, Row* row, std::size_t index);
    bool canDrop(const DropData& drop);
    void onRefObjIconDBSigDelete(const SigVoidData& deleted);

    ObjList dragObjs_;
    ObjList dragCopies_;
    ScopedConnection objIconDBConnection_;
};

/// Base of every row of the view; also the row of an empty value.
class ObjectTreeView::VoidRow : public Row {
public:
    ~VoidRow() override;
    using Row::onUpdate;
    /// The row's place in the model; empty at the top level and for a row
    /// whose object or field is gone.
    virtual Path getPath() const;
    /// The row of `path` from entry `depth` on, at or below this row.
    virtual Row* findRow(const Path& path, std::size_t depth, bool open);
    // Settings of the view changed.
    virtual void onObjIconDB() {}
    virtual void onTypeName() {}
    virtual void onNameField() {}
    virtual void onHideFields() {}
    virtual void onAcceptedFields() {}
    /// The object or field the row shows; null for a void row.
    virtual const Class* getShown() const { return nullptr; }
    /// The object or field died; the row waits for its parent's rebuild.
    virtual bool isLost() const { return false; }

protected:
    friend class ObjectTreeView;
    VoidRow(ObjectTreeView& view, Row* parent);
    ObjectTreeView& getTree() const { return static_cast<ObjectTreeView&>(getView()); }
    /// Marks the layout and asks for a repaint.
    void changed();
    /// Opens the row so that the child at `child` exists and asks it; the
    /// row closes again unless a row was found and open is true.
    Row* findInChild(std::size_t child, const Path& path, std::size_t depth, bool open);
};

/// The hidden root: its children are the top-level entries.
class ObjectTreeView::Root : public VoidRow {
public:
    ~Root() override;
    void onUpdate(bool need) override;
    std::size_t getNumEntries() const;
    /// An object, a list of references or null.
    std::size_t addRow(Class* entry, std::size_t index);
    void removeRow(std::size_t index);
    void clear();
    Row* makeRow(const Path& path, bool open);

protected:
    friend class ObjectTreeView;
    explicit Root(ObjectTreeView& view);

private:
    std::unique_ptr<detail::TopEntries> entries_;
    bool dirty_ = false;
};

/// One object: icon and label; children are its accepted link fields.
class ObjectTreeView::ObjectRow : public VoidRow {
public:
    ~ObjectRow() override;
    void onUpdate(bool need) override;
    Path getPath() const override;
    Row* findRow(const Path& path, std::size_t depth, bool open) override;
    void onObjIconDB() override;
    void onTypeName() override;
    void onNameField() override;
    void onHideFields() override;
    void onAcceptedFields() override;
    const Class* getShown() const override { return obj_; }
    bool isLost() const override { return flags_ & Lost; }
    /// Null once the object is gone.
    Object* getObj() const { return isLost() ? nullptr : obj_; }

protected:
    friend class ObjectTreeView;
    ObjectRow(ObjectTreeView& view, Row* parent, Object& obj);

private:
    /// Watched: the name and field-list watch is connected, which a row
    /// first does when it is first brought up to date (see the shared-rows
    /// tree's ObjectRow).
    enum Flag : std::uint8_t { Lost = 1, Icon = 2, Text = 4, Count = 8, Children = 16, Watched = 32 };
    /// Marks what to refresh and wants the row's update.
    void want(std::uint8_t flags);
    /// Tells the view the row is up to date when nothing waits.
    void settle();
    /// Watches the name field and the object's field list.
    void connectNameWatch();
    void watchNameField();
    void onFieldsChanged(const Field& field);

    Object* obj_;
    std::uint8_t flags_ = Icon | Text | Count | Children;
    ScopedConnection deleteConnection_;
    ScopedConnection addFieldConnection_;
    ScopedConnection removeFieldConnection_;
    ScopedConnection nameFieldConnection_;
};

/// One link field: its name; base of the four kinds.
class ObjectTreeView::FieldRow : public VoidRow {
public:
    ~FieldRow() override;
    Path getPath() const override;
    void onHideFields() override;
    const Class* getShown() const override { return field_; }
    bool isLost() const override { return lost_; }
    /// Null once the field is gone.
    Field* getField() const { return lost_ ? nullptr : field_; }

protected:
    FieldRow(ObjectTreeView& view, Row* parent, Field& field);
    /// Rebuilds the one child of a single field holding `value`.
    void updateSingle(bool need, Object* value);
    Row* findSingle(const Path& path, std::size_t depth, bool open);
    /// Rebuilds or counts the children of a list field.
    void updateMulti(bool need);
    Row* findMulti(const Path& path, std::size_t depth, bool open);
    /// Marks the children for a rebuild on either signal.
    template <class SetSignal, class LostSignal>
    void watch(SetSignal& set, LostSignal& lost);

private:
    Field* field_;
    bool lost_ = false;
    bool rebuild_ = true; //!< the child or children to rebuild
    bool recount_ = true; //!< the number of values to announce (lists)
    ScopedConnection deleteConnection_;
    ScopedConnection setConnection_;
    ScopedConnection lostConnection_;
};

class ObjectTreeView::FieldPtrRow : public FieldRow {
public:
    ~FieldPtrRow() override;
    void onUpdate(bool need) override;
    Row* findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    friend class ObjectTreeView;
    FieldPtrRow(ObjectTreeView& view, Row* parent, FieldPtr& field);
};

class ObjectTreeView::FieldRefRow : public FieldRow {
public:
    ~FieldRefRow() override;
    void onUpdate(bool need) override;
    Row* findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    friend class ObjectTreeView;
    FieldRefRow(ObjectTreeView& view, Row* parent, FieldRef& field);
};

class ObjectTreeView::MFieldPtrRow : public FieldRow {
public:
    ~MFieldPtrRow() override;
    void onUpdate(bool need) override;
    Row* findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    friend class ObjectTreeView;
    MFieldPtrRow(ObjectTreeView& view, Row* parent, MFieldPtrs& field);
};

class ObjectTreeView::MFieldRefRow : public FieldRow {
public:
    ~MFieldRefRow() override;
    void onUpdate(bool need) override;
    Row* findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    friend class ObjectTreeView;
    MFieldRefRow(ObjectTreeView& view, Row* parent, MFieldRefs& field);
};

} // namespace Ko::Kest::GUI::V2
