// A tree of model objects: each top-level entry is an object (or a list of
// references, or nothing), an object row opens onto rows for its link
// fields (pointer, reference and the two list kinds), and a field row onto
// rows for the objects it holds, on down the object graph.
//
// Rows are made lazily and follow the model by themselves: a change only
// marks the row concerned and invalidates its layout; the next layout
// refreshes what was marked and reuses the child rows that still show the
// same object or field, so that open rows and the selection survive.
//
// Selection, the current row and drop targets are told as Kest paths. The
// view never changes the model on a drop: it asks its can-drop handlers (or
// the drop rules) and hands the drop to the handlers of sigDrop. It renames
// an object in place through its name field.
//
// GUI thread only; the model it shows must be changed on that thread too.
#pragma once

#include <koKestGUI/ObjectTreeSettings.h>

#include <koKest/ClassFieldsMap.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koKest/Path.h>
#include <koKest/ScopedConnection.h>

#include <koGUI/TreeView.h>
#include <koUtil/Error.h>
#include <koUtil/Signal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Exporter, Xml::Importer and ObjectIconDB are declared by the settings.
namespace Ko::Kest::GUI {

/// The text of a row that shows no object: "void".
extern const char* const _ObjectTreeViewVoidRowLabel;

namespace detail {
class TopEntries;
template <class V>
struct RowViews;

/// One drop request: what the drop signals carry.
struct ObjectDropData {
    Qt::DropAction dropAction = Qt::IgnoreAction;
    /// The dragged objects, or new ones read from XML (`xml`).
    std::vector<RefT<Object>> objs;
    /// Copies of the dragged objects made when the drag started.
    std::vector<RefT<Object>> copyObjs;
    bool xml = false;
    Path path;                  //!< of the target row
    std::size_t index = 0;      //!< among the target row's children; all bits set: on the row
    Path fieldPath;             //!< of the field that receives the objects
    std::size_t fieldIndex = 0; //!< in that field; all bits set when chosen by search
};
} // namespace detail

class ObjectTreeView : public Ko::GUI::TreeView, public detail::ObjectTreeSettings<ObjectTreeView> {
public:
    using RowPtr = std::shared_ptr<Ko::GUI::TreeViewRow>;
    using Rows = std::vector<RowPtr>;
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
        SigRowMenuData(const RowPtr& r, const QPoint& p) : row(r), pos(p) {}
        const RowPtr& row;
        const QPoint& pos; //!< in viewport coordinates
    };
    struct SigEditRowErrorData : SigVoidData {
        SigEditRowErrorData(Ko::GUI::TreeViewRow& r, const std::string& t, const Ko::Error& e)
            : row(r), text(t), error(e) {}
        Ko::GUI::TreeViewRow& row;
        const std::string& text; //!< the refused name
        const Ko::Error& error;  //!< the veto
    };
    struct SigDropData : SigVoidData {
        explicit SigDropData(const detail::ObjectDropData& d)
            : dropAction(d.dropAction),
              objs(d.objs),
              copyObjs(d.copyObjs),
              xml(d.xml),
              path(d.path),
              index(d.index),
              fieldPath(d.fieldPath),
              fieldIndex(d.fieldIndex) {}
        Qt::DropAction dropAction;
        const ObjList& objs;
        const ObjList& copyObjs;
        bool xml;
        const Path& path;
        std::size_t index;
        const Path& fieldPath;
        std::size_t fieldIndex;
    };
    struct SigCanDropData : SigDropData {
        SigCanDropData(const detail::ObjectDropData& d, bool& r) : SigDropData(d), result(r) {}
        bool& result; //!< false on entry; the handler writes its answer
    };

    explicit ObjectTreeView(QWidget* parent = nullptr);
    ObjectTreeView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent = nullptr);
    ~ObjectTreeView() override;

    /// Refreshes every icon, also for the table already set.
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB);
    bool isAddress() const { return address_; }
    void setAddress(bool address);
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
    Object* getRowObj(const RowPtr& row) const;
    Field* getRowField(const RowPtr& row) const;
    /// Empty for an empty row pointer and for a row whose object or field
    /// is gone.
    Path getRowPath(const RowPtr& row) const;
    Path getCurrent() const;
    /// Appends the paths of the selected rows in pre-order.
    void getSel(std::vector<Path>& paths);
    /// Selects the rows of the paths; paths that lead nowhere select nothing.
    void setSel(const std::vector<Path>& paths);

    Ko::SignalT<Ko::GUI::TreeView::SigRowData> sigMakeRow; //!< every new row
    Ko::SignalT<SigVoidData> sigClear;
    Ko::SignalT<SigRowMenuData> sigRowMenu;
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
    RowPtr makeRow(const Path& path, bool open);

    void mouseMoveEvent(QMouseEvent* event) override;
    QMimeData* makeMimeData(const Rows& rows) override;
    void onRequestContextMenu(const RowPtr& row, const QPoint& pos) override;
    void onEditRow(Ko::GUI::TreeViewRow& row) override;
    void onEditRowConfirm(Ko::GUI::TreeViewRow& row, const std::string& text) override;
    bool onCanDrop(QDropEvent& event, const RowPtr& row, std::size_t index) override;
    void onDrop(QDropEvent& event, const RowPtr& row, std::size_t index) override;

private:
    template <class V>
    friend struct detail::RowViews;
    friend class detail::ObjectTreeSettings<ObjectTreeView>;
    using DropData = detail::ObjectDropData;

    std::shared_ptr<Root> getRoot() const;
    /// Calls `notify` on every row that exists, root first, depth first,
    /// with the widget's updates off.
    void walkRows(void (VoidRow::*notify)());
    /// Reads the drop and picks its receiving field; false when there is
    /// none.
    bool makeDropData(DropData& drop, const QMimeData& mime, Qt::DropAction action, const RowPtr& row,
                      std::size_t index);
    bool canDrop(const DropData& drop);
    void onRefObjIconDBSigDelete(const SigVoidData& deleted);

    bool address_ = false;
    ObjList dragObjs_;
    ObjList dragCopies_;
    ScopedConnection objIconDBConnection_;
};

/// Base of every row of the view; also the row of an empty value.
class ObjectTreeView::VoidRow : public Ko::GUI::TreeViewRow {
public:
    ~VoidRow() override;
    using Ko::GUI::TreeViewRow::onUpdate;
    /// The row's place in the model; empty at the top level and for a row
    /// whose object or field is gone.
    virtual Path getPath() const;
    /// The row of `path` from entry `depth` on, at or below this row.
    virtual RowPtr findRow(const Path& path, std::size_t depth, bool open);
    // Settings of the view changed.
    virtual void onObjIconDB() {}
    virtual void onTypeName() {}
    virtual void onAddress() {}
    virtual void onNameField() {}
    virtual void onHideFields() {}
    virtual void onAcceptedFields() {}
    /// The object or field the row shows; null for a void row.
    virtual const Class* getShown() const { return nullptr; }
    /// The object or field died; the row waits for its parent's rebuild.
    virtual bool isLost() const { return false; }

protected:
    VoidRow(ObjectTreeView& view, const RowPtr& parent);
    ObjectTreeView* getView() const { return static_cast<ObjectTreeView*>(getTreeView()); }
    /// Marks the layout and asks for a repaint.
    void changed();
    /// The parent's path with its last field entry turned into this row's
    /// value; empty when the parent's is.
    Path getValuePath() const;
    /// Opens the row so that its children exist; the guard closes it again
    /// unless it is kept.
    class OpenForSearch {
    public:
        explicit OpenForSearch(VoidRow& row);
        ~OpenForSearch();
        OpenForSearch(const OpenForSearch&) = delete;
        OpenForSearch& operator=(const OpenForSearch&) = delete;
        void keep() { keep_ = true; }

    private:
        VoidRow& row_;
        bool wasOpen_;
        bool keep_ = false;
    };
    RowPtr findInChild(std::size_t child, const Path& path, std::size_t depth, bool open);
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
    RowPtr makeRow(const Path& path, bool open);

protected:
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
    RowPtr findRow(const Path& path, std::size_t depth, bool open) override;
    void onObjIconDB() override;
    void onTypeName() override;
    void onAddress() override;
    void onNameField() override;
    void onAcceptedFields() override;
    const Class* getShown() const override { return obj_; }
    bool isLost() const override { return flags_ & Lost; }
    /// Null once the object is gone.
    Object* getObj() const { return isLost() ? nullptr : obj_; }

protected:
    ObjectRow(ObjectTreeView& view, const RowPtr& parent, Object& obj);

private:
    /// Watched: the name and field-list watch is connected. A row first
    /// connects it when it is first brought up to date: until then its
    /// label and its children are still to be read, and a list of many
    /// objects makes rows for all of them while it shows a few.
    enum Flag : std::uint8_t { Lost = 1, Icon = 2, Text = 4, Count = 8, Children = 16, Watched = 32 };
    /// Watches the name field and the object's field list.
    void connectNameWatch();
    void watchNameField(const std::string& name);
    void onFieldsChanged(const Field& field);
    std::size_t countAccepted() const;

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
    FieldRow(ObjectTreeView& view, const RowPtr& parent, Field& field);
    /// Rebuilds the one child of a single field holding `value`.
    void updateSingle(bool need, Object* value);
    RowPtr findSingle(const Path& path, std::size_t depth, bool open);
    /// Rebuilds or counts the children of a list field.
    void updateMulti(bool need);
    RowPtr findMulti(const Path& path, std::size_t depth, bool open);
    /// Marks the children for a rebuild on either signal.
    template <class SetSignal, class LostSignal>
    void watch(SetSignal& set, LostSignal& lost);

    /// The child or children to rebuild; the count to announce (lists).
    bool rebuild_ = true;
    bool recount_ = true;
    ScopedConnection setConnection_;
    ScopedConnection lostConnection_;

private:
    Field* field_;
    bool lost_ = false;
    ScopedConnection deleteConnection_;
};

class ObjectTreeView::FieldPtrRow : public FieldRow {
public:
    ~FieldPtrRow() override;
    void onUpdate(bool need) override;
    RowPtr findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    FieldPtrRow(ObjectTreeView& view, const RowPtr& parent, FieldPtr& field);
};

class ObjectTreeView::FieldRefRow : public FieldRow {
public:
    ~FieldRefRow() override;
    void onUpdate(bool need) override;
    RowPtr findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    FieldRefRow(ObjectTreeView& view, const RowPtr& parent, FieldRef& field);
};

class ObjectTreeView::MFieldPtrRow : public FieldRow {
public:
    ~MFieldPtrRow() override;
    void onUpdate(bool need) override;
    RowPtr findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    MFieldPtrRow(ObjectTreeView& view, const RowPtr& parent, MFieldPtrs& field);
};

class ObjectTreeView::MFieldRefRow : public FieldRow {
public:
    ~MFieldRefRow() override;
    void onUpdate(bool need) override;
    RowPtr findRow(const Path& path, std::size_t depth, bool open) override;

protected:
    MFieldRefRow(ObjectTreeView& view, const RowPtr& parent, MFieldRefs& field);
};

} // namespace Ko::Kest::GUI
