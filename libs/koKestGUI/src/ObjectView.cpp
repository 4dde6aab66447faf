// The single-object view.
#include <koKestGUI/ObjectView.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koGUI/Drag.h>
#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/TryCatch.h>

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <iostream>
#include <memory>

namespace Ko::Kest::GUI {

// Without an importer, readObjs accepts only data that carries the objects directly.
ObjectView::ObjectView(QWidget* parent) : ObjectView(RefT<Exporter>(), RefT<Xml::Importer>(), parent) {}

ObjectView::ObjectView(const RefT<Exporter>& exporter, const RefT<Xml::Importer>& importer, QWidget* parent)
    : QFrame(parent), exporter_(exporter), importer_(importer) {
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
    // Looks like an input field.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Window, palette.base().color());
    setPalette(palette);
    // Without this the Window color set above would not be painted.
    setAutoFillBackground(true);
    layout_.setContentsMargins(4, 4, 4, 4);
    layout_.addWidget(&iconLabel_, 0);
    layout_.addWidget(&textLabel_, 1);
    setLayout(&layout_);
}

// The mime data was given the address of dragObjs_, so the list is withdrawn before the member is
// destroyed.
ObjectView::~ObjectView() { withdrawObjs(dragObjs_); }

void ObjectView::setObjIconDB(const RefT<ObjectIconDB>& iconDB) {
    iconDB_ = iconDB;
    if (value_) updateIcon();
}

void ObjectView::setFieldName(const std::string& name) {
    nameField_ = name;
    // Without an object the label is empty whatever the settings are, so there is nothing to
    // update.
    if (value_) updateLabel();
}

void ObjectView::setTypeName(bool typeName) {
    typeName_ = typeName;
    if (value_) updateLabel();
}

// Null is a value too: it sets hasValue_, unlike clear(). No signal is sent from here; code that
// changes the value on behalf of the user calls confirm() afterwards.
void ObjectView::setValue(const RefT<Object>& value) {
    value_ = PtrT<Object>(value);
    hasValue_ = true;
    updateIcon();
    updateLabel();
}

// A true result with a null value means that null was set; false means that there has been no
// value since the start or the last clear().
bool ObjectView::getValue(PtrT<Object>& value) const {
    value = value_;
    return hasValue_;
}

void ObjectView::clear() {
    value_ = PtrT<Object>();
    hasValue_ = false;
    iconLabel_.setPixmap(QPixmap());
    textLabel_.setText(QString());
}

// The hook of a derived class runs before the listeners of the signal.
void ObjectView::confirm() {
    onConfirm();
    sigConfirm.emit(SigVoidData());
}

void ObjectView::updateIcon() { iconLabel_.setPixmap(onUpdateIcon()); }

void ObjectView::updateLabel() { textLabel_.setText(onUpdateText()); }

QPixmap ObjectView::onUpdateIcon() {
    const QIcon icon = iconDB_ ? iconDB_->find(RefT<Object>(value_)) : QIcon();
    const int s = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    return icon.pixmap(QSize(s, s), QIcon::Normal, QIcon::On);
}

// Builds the label and moves the name watch to the field that getItemLabel reports back in
// nameField.
QString ObjectView::onUpdateText() {
    const RefT<Object> obj(value_);
    RefT<FieldString> nameField;
    const std::string label = obj ? getItemLabel(obj, nameField_, typeName_, false, nameField) : std::string();
    // When the text of the watched field changes, its handler leads back here with the same field,
    // so the connection it is running from is left alone.
    if (nameField.get() != nameFieldWatched_.get()) {
        nameFieldConnection_.disconnect();
        nameFieldWatched_ = PtrT<FieldString>(nameField);
        if (nameField)
            nameFieldConnection_ = nameField->sigSet.connect([this](const FieldString::SigSetData&) { updateLabel(); });
    }
    return QString::fromStdString(label);
}

// Dragging out

void ObjectView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressPos_ = event->pos();
}

void ObjectView::mouseMoveEvent(QMouseEvent* event) {
    // The drag loop hands mouse events on while it runs: no second drag.
    if (!dragEnabled_ || !dragObjs_.empty() || !(event->buttons() & Qt::LeftButton)) return;
    // The distance is the sum of both axes: with a threshold of 10, going from (10, 10) to (14,
    // 17) gives 4 + 7 = 11 and starts the drag.
    if ((event->pos() - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    startDrag();
}

// Expects dragObjs_ to be filled. The items are measured first and then painted with the same
// font, spacing and icon size; the two calls must agree or the picture is cut off.
QPixmap ObjectView::makeDragPixmap() {
    const int s = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    const QSize size = layoutItemList(dragObjs_, nameField_, typeName_, false, font(), 0, 0, s);
    QPixmap pixmap(size);
    // An empty size gives a null pixmap, on which no painter can work.
    if (pixmap.isNull()) return pixmap;
    pixmap.fill(QColor(192, 224, 255, 128));
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setBackground(palette().window());
    painter.setPen(palette().color(QPalette::Text));
    paintItemList(painter, dragObjs_, iconDB_, nameField_, typeName_, false, 0, 0, s);
    return pixmap;
}

void ObjectView::startDrag() {
    // Filled before anything else, as the mime data and the pixmap both read it and mouseMoveEvent
    // takes a non-empty list as a running drag. A null value still gives a list of one entry.
    dragObjs_ = {RefT<Object>(value_)};
    // The exporter may raise; an exception must not leave through Qt.
    tryCatch("Ko::Kest::GUI::ObjectView::mouseMoveEvent()", [this] {
        // Owned here until setMimeData takes it over, so an exception in between does not leak it.
        std::unique_ptr<QMimeData> mime(createMimeData(exporter_, &dragObjs_));
        if (dragIntern_) {
            Ko::GUI::Drag drag(this);
            drag.setMimeData(mime.release());
            drag.setPixmap(makeDragPixmap());
            const Qt::DropAction action = drag.exec(dragActions_, defaultDragAction_);
            onDragDrop(drag, action);
        } else {
            // Qt deletes the drag after exec returns (deleteLater), or the
            // view as its parent.
            auto* drag = new QDrag(this);
            drag->setMimeData(mime.release());
            drag->setPixmap(makeDragPixmap());
            const Qt::DropAction action = drag->exec(dragActions_, defaultDragAction_);
            onDragDrop(*drag, action);
        }
    });
    // This follows the guarded block, so it also runs after a caught exception; a list left filled
    // would block each later drag.
    withdrawObjs(dragObjs_);
    dragObjs_.clear();
}

// Empties the view after its object was moved elsewhere. Dropping it back onto the view itself
// must not do so, or the value just dropped would be lost.
void ObjectView::movedAway(QObject* source, QObject* target, Qt::DropAction action) {
    if (action != Qt::MoveAction || target == source) return;
    setValue(RefT<Object>());
    confirm();
}

void ObjectView::onDragDrop(Ko::GUI::Drag& drag, Qt::DropAction action) {
    movedAway(drag.source(), drag.target(), action);
}

void ObjectView::onDragDrop(QDrag& drag, Qt::DropAction action) { movedAway(drag.source(), drag.target(), action); }

// Dropping in

ObjectView::ObjList ObjectView::readObjs(const QDropEvent& event, bool& copy) const {
    ObjList objs;
    copy = false;
    const QMimeData& mime = *event.mimeData();
    // Objects carried directly are taken as they are; only if there are none is the importer
    // asked, and copy then tells that the objects are newly read ones.
    if (getFromMimeData(mime, objs)) return objs;
    if (importer_) {
        copy = true;
        getFromMimeData(mime, *importer_, objs);
    }
    return objs;
}

// Used for entering and for each move, so a modifier key pressed or released during the drag
// changes the answer.
void ObjectView::onDragEvent(QDropEvent& event) {
    if (!event.mimeData()) return;
    bool copy = false;
    const ObjList objs = readObjs(event, copy);
    event.setAccepted(onCanDrop(objs, copy, event));
}

void ObjectView::dragEnterEvent(QDragEnterEvent* event) { onDragEvent(*event); }

void ObjectView::dragMoveEvent(QDragMoveEvent* event) { onDragEvent(*event); }

void ObjectView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()) return;
    bool copy = false;
    const ObjList objs = readObjs(*event, copy);
    onDrop(objs, copy, *event);
    // The event is accepted even if onDrop took nothing; the refusal is reported through the drop
    // action instead.
    event->accept();
}

// Accepts exactly one object and an action that both sides allow. If the view permits copy and
// move and the source copy and link, only copy is left; holding Shift then asks for a move and the
// drop is refused.
bool ObjectView::onCanDrop(const ObjList& objs, bool, QDropEvent& event) {
    if (objs.size() != 1) return false;
    const Qt::DropActions allowed = dropActions_ & event.possibleActions();
    if (!allowed) return false;
    Qt::DropActions action;
    // The modifiers are compared as a whole, so a combination such as Ctrl+Shift falls to the
    // default action.
    switch (event.keyboardModifiers()) {
        case Qt::ShiftModifier: action = allowed & Qt::MoveAction; break;
        case Qt::ControlModifier: action = allowed & Qt::CopyAction; break;
        case Qt::AltModifier: action = allowed & Qt::LinkAction; break;
        default: action = allowed & defaultDropAction_; break;
    }
    if (!action) return false;
    std::cout << "Ko::Kest::GUI::ObjectView::onCanDrop()\n"
              << "  dropActions: " << int(allowed) << "\n"
              << "  dropAction: " << int(action) << std::endl;
    event.setDropAction(Qt::DropAction(int(action)));
    return true;
}

void ObjectView::onDrop(const ObjList& objs, bool, QDropEvent& event) {
    if (objs.size() != 1) {
        // Nothing was taken: the source must not see a move.
        event.setDropAction(Qt::IgnoreAction);
        return;
    }
    setValue(objs.front());
    // Comes after setValue so that listeners read the new value.
    confirm();
}

} // namespace Ko::Kest::GUI
