// The widget of the first object tree: a Qt tree view that owns its
// ObjectTreeModel and shows the model's root row as its root, so that the
// caller's entries are the top-level items.
//
// Pending row updates are applied when the view paints; a selection change
// they cause is announced once, after the paint. Selection and expansion
// can be saved and restored as paths and as a list of row numbers. The
// keyboard chooses the drop action, and a left double click is announced
// instead of opening the row.
//
// GUI thread only.
#pragma once

#include <koKestGUI/itemmodel/ObjectTreeModel.h>

#include <koGUI/V1TreeView.h>

#include <QtGui/QDropEvent>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Ko::Kest::GUI::V1 {

class ObjectTreeView : public Ko::GUI::V1::TreeView {
public:
    struct SigDoubleClickData : SigVoidData {
        explicit SigDoubleClickData(const QPoint& p) : pos(p) {}
        const QPoint& pos; //!< in viewport coordinates
    };
    /// A copy of a drag or drop event whose proposed action can be set.
    struct CustomQDropEvent : QDropEvent {
        explicit CustomQDropEvent(const QDropEvent& event) : QDropEvent(event) {}
        void setProposedAction(Qt::DropAction action) { default_action = action; }
    };

    explicit ObjectTreeView(const RefT<Exporter>& xmlExporter = RefT<Exporter>(),
                            const RefT<Xml::Importer>& xmlImporter = RefT<Xml::Importer>(), QWidget* parent = nullptr);
    ~ObjectTreeView() override;

    ObjectTreeModel& getModel() { return objTreeModel_; }

    // The model's settings and entries.
    const RefT<Exporter>& getXmlExporter() const { return objTreeModel_.getXmlExporter(); }
    const RefT<Xml::Importer>& getXmlImporter() const { return objTreeModel_.getXmlImporter(); }
    const RefT<ObjectIconDB>& getObjIconDB() const { return objTreeModel_.getObjIconDB(); }
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB) { objTreeModel_.setObjIconDB(iconDB); }
    const std::string& getFieldName() const { return objTreeModel_.getFieldName(); }
    void setFieldName(const std::string& name) { objTreeModel_.setFieldName(name); }
    bool isTypeName() const { return objTreeModel_.isTypeName(); }
    void setTypeName(bool typeName) { objTreeModel_.setTypeName(typeName); }
    const std::string& getFieldTooltip() const { return objTreeModel_.getFieldTooltip(); }
    void setFieldTooltip(const std::string& name) { objTreeModel_.setFieldTooltip(name); }
    void addAcceptedField(const std::string& className, const std::string& fieldName) {
        objTreeModel_.addAcceptedField(className, fieldName);
    }
    void removeAcceptedField(const std::string& className, const std::string& fieldName) {
        objTreeModel_.removeAcceptedField(className, fieldName);
    }
    void clearAcceptedFields() { objTreeModel_.clearAcceptedFields(); }
    bool isAccepted(const PtrT<Field>& field) const { return objTreeModel_.isAccepted(field); }
    Qt::DropActions getDropActions() const { return objTreeModel_.getDropActions(); }
    void setDropActions(Qt::DropActions actions) { objTreeModel_.setDropActions(actions); }
    void addMimeType(const std::string& type) { objTreeModel_.addMimeType(type); }
    void removeMimeType(const std::string& type) { objTreeModel_.removeMimeType(type); }
    void clearMimeTypes() { objTreeModel_.clearMimeTypes(); }
    void hideFields(bool hide) { objTreeModel_.hideFields(hide); }
    bool isHideFields() const { return objTreeModel_.isHideFields(); }
    std::size_t addRow(const PtrT<Object>& obj, std::size_t at) { return objTreeModel_.addRow(obj, at); }
    std::size_t addRow(FieldPtr& field, std::size_t at) { return objTreeModel_.addRow(field, at); }
    std::size_t addRow(FieldRef& field, std::size_t at) { return objTreeModel_.addRow(field, at); }
    std::size_t addRow(MFieldPtrs& field, std::size_t at) { return objTreeModel_.addRow(field, at); }
    std::size_t addRow(MFieldRefs& field, std::size_t at) { return objTreeModel_.addRow(field, at); }
    void addRows(const std::vector<PtrT<Object>>& objs, std::size_t at) { objTreeModel_.addRows(objs, at); }
    QModelIndex makeIndex(const Path& path, bool make) { return objTreeModel_.makeIndex(path, make); }
    bool getPath(const QModelIndex& index, Path& path) const { return objTreeModel_.getPath(index, path); }
    ObjectTreeModel::ObjRow getObjRow(const QModelIndex& index) const { return objTreeModel_.getObjRow(index); }

    using Ko::GUI::V1::TreeView::update;
    /// Repaints the row; nothing for null.
    void update(ObjectTreeModel::ObjectRow* row);
    /// A list kept for callers; selection is not restricted by it.
    void addSelectableClass(const std::string& className);
    void removeSelectableClass(const std::string& className) { selectableClasses_.erase(className); }
    void clearSelectableClasses() { selectableClasses_.clear(); }
    /// Resets the model and shows its root row's children again.
    void clear();
    /// Appends the paths of the selected rows, range by range.
    void getSel(std::vector<Path>& paths) const;
    /// Selects the rows of the paths, making rows on the way; ignored while
    /// the model's updates are applied.
    void setSel(const std::vector<Path>& paths);
    void showSel();
    /// Appends the expansion state: for each expanded child, its row number,
    /// the list of its own expanded children, then -1.
    void getExpandedRows(std::vector<int>& rows);
    /// Expands the rows such a list names; rows gone are skipped with the
    /// entries under them, and reading stops at the list's end.
    void expandRows(const std::vector<int>& rows);
    /// Repaints unless a repaint for the model's updates is pending.
    void requestUpdate();

private:
    // Made before the references below to its signals: binding them to a
    // model not yet constructed is undefined.
    ObjectTreeModel objTreeModel_;

public:
    Ko::SignalT<ObjectTreeModel::SigObjRowData>& sigAddObjRows;
    Ko::SignalT<ObjectTreeModel::SigObjRowData>& sigRemoveObjRows;
    Ko::SignalT<SigVoidData>& sigClear;
    Ko::SignalT<SigVoidData> sigSelChange;
    Ko::SignalT<ObjectTreeModel::SigCanDropData>& sigCanDrop;
    /// Connect here to carry out drops.
    Ko::SignalT<ObjectTreeModel::SigDropData>& sigDrop;
    Ko::SignalT<SigDoubleClickData> sigDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    enum StateFlag : std::uint8_t { SelChanged = 1, RepaintPending = 2 };

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;
    void onObjTreeModelSigUpdate(const SigVoidData& data);
    void updateDropAction(QDropEvent* event);
    /// The row both row-number forms start from.
    QModelIndex startIndex();

    std::set<std::string> selectableClasses_;
    bool updating_ = false;
    std::uint8_t stateFlags_ = 0;
    ScopedConnection objTreeModelConnection_;
};

} // namespace Ko::Kest::GUI::V1
