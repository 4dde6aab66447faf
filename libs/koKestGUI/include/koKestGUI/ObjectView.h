// A small framed widget that shows one model object, or none: its icon and
// its one-line label. The label follows the object's name field; the object
// can be dragged out and another dropped in.
//
// It meets the widget contract of the field widgets (setValue, getValue,
// clear, onConfirm), so that FieldWidgetT<ObjectView, FieldPtr> edits a
// pointer field of several objects. GUI thread only.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koKest/ScopedConnection.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <set>
#include <string>
#include <vector>

class QDrag;
class QDropEvent;

namespace Ko::GUI {
class Drag;
}
namespace Ko::Kest {
class Exporter;
}
namespace Ko::Kest::Xml {
class Importer;
}

namespace Ko::Kest::GUI {

class ObjectIconDB;

class ObjectView : public QFrame {
public:
    using ObjList = std::vector<RefT<Object>>;

    /// Null exporter and importer: drags carry references only, and drops
    /// from other processes are refused.
    explicit ObjectView(QWidget* parent = nullptr);
    /// The exporter writes the XML drag format; the importer reads dropped
    /// XML when the references are not usable. Drops are off until the
    /// owner calls setAcceptDrops(true).
    ObjectView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent = nullptr);
    ~ObjectView() override;

    const RefT<ObjectIconDB>& getObjIconDB() const { return iconDB_; }
    /// Refreshes the icon when a value is shown.
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB);
    /// The string field whose value the label quotes.
    const std::string& getFieldName() const { return nameField_; }
    void setFieldName(const std::string& name);
    /// The label begins with the class name.
    bool isTypeName() const { return typeName_; }
    void setTypeName(bool typeName);
    bool isDragEnabled() const { return dragEnabled_; }
    /// intern: the drag runs in the program's own loop (Ko::GUI::Drag).
    bool isDragIntern() const { return dragIntern_; }
    void setDragEnabled(bool enabled, bool intern) {
        dragEnabled_ = enabled;
        dragIntern_ = intern;
    }
    Qt::DropActions getDragActions() const { return dragActions_; }
    void setDragActions(Qt::DropActions actions) { dragActions_ = actions; }
    Qt::DropActions getDropActions() const { return dropActions_; }
    void setDropActions(Qt::DropActions actions) { dropActions_ = actions; }
    Qt::DropAction getDefaultDragAction() const { return defaultDragAction_; }
    void setDefaultDragAction(Qt::DropAction action) { defaultDragAction_ = action; }
    Qt::DropAction getDefaultDropAction() const { return defaultDropAction_; }
    void setDefaultDropAction(Qt::DropAction action) { defaultDropAction_ = action; }
    /// Kept for the owner; the view's own drag and drop does not read them.
    const std::set<std::string>& getMimeTypes() const { return mimeTypes_; }
    void addMimeType(const std::string& type) { mimeTypes_.insert(type); }
    void removeMimeType(const std::string& type) { mimeTypes_.erase(type); }
    void clearMimeTypes() { mimeTypes_.clear(); }

    /// Shows the object (null shows nothing but is a value).
    void setValue(const RefT<Object>& value);
    /// The value (null once its object died); false when there is none.
    bool getValue(PtrT<Object>& value) const;
    /// No value.
    void clear();
    /// onConfirm, then sigConfirm.
    void confirm();

    /// The user changed the value (a drop, or a move dragging it away).
    Ko::SignalT<SigVoidData> sigConfirm;

protected:
    virtual void onConfirm() {}
    virtual QPixmap onUpdateIcon();
    virtual QString onUpdateText();
    /// One object, and an action the view and the event allow.
    virtual bool onCanDrop(const ObjList& objs, bool copy, QDropEvent& event);
    /// Takes exactly one object; anything else leaves the event without
    /// action, so that the source does not see a move.
    virtual void onDrop(const ObjList& objs, bool copy, QDropEvent& event);
    /// A drag that started here ended; a move elsewhere empties the view.
    virtual void onDragDrop(Ko::GUI::Drag& drag, Qt::DropAction action);
    virtual void onDragDrop(QDrag& drag, Qt::DropAction action);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateIcon();
    void updateLabel();
    QPixmap makeDragPixmap();
    void startDrag();
    void movedAway(QObject* source, QObject* target, Qt::DropAction action);
    /// The objects a drag event carries; copy: they were read from XML.
    ObjList readObjs(const QDropEvent& event, bool& copy) const;
    void onDragEvent(QDropEvent& event);

    RefT<Exporter> exporter_;
    RefT<Xml::Importer> importer_;
    RefT<ObjectIconDB> iconDB_;
    std::string nameField_;
    bool typeName_ = false;
    bool dragEnabled_ = false;
    bool dragIntern_ = false;
    Qt::DropActions dragActions_ = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Qt::DropAction defaultDragAction_ = Qt::CopyAction;
    Qt::DropActions dropActions_ = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    Qt::DropAction defaultDropAction_ = Qt::CopyAction;
    std::set<std::string> mimeTypes_;
    bool hasValue_ = false;
    PtrT<Object> value_;
    PtrT<FieldString> nameFieldWatched_;
    QPoint pressPos_;
    ObjList dragObjs_;
    QHBoxLayout layout_;
    QLabel iconLabel_;
    QLabel textLabel_;
    ScopedConnection nameFieldConnection_;
};

} // namespace Ko::Kest::GUI
