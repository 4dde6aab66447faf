// A list of model paths, one row per path, each drawn as the chain of
// objects it passes: an object's icon and label, then the name of the field
// taken from it, the cells separated by "/". The rows scroll both ways,
// follow the pointer with a highlight and are selected with the mouse
// (click, Control-click, Shift-click); the selection is only shown.
//
// The rows copy labels, icons and field names when they are built, at the
// first paint after set: later changes of the objects or of the settings
// show after the next set. GUI thread only.
#pragma once

#include <koKest/Path.h>
#include <koUtil/Signal.h>

#include <QtGui/QPixmap>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Kest::GUI {

class ObjectIconDB;

class PathListView : public QAbstractScrollArea {
public:
    /// One object of a row: its icon and label, and the field taken from it.
    struct Cell {
        QPixmap icon;
        std::string text;
        /// The field name, with "[index]" for a value of a list field.
        std::string fieldText;
        /// The bounding box of the text shown when the row was built.
        int textWidth = 0;
        int textHeight = 0;
    };

    /// The cells of one path and, as the last paint left them, its place in
    /// viewport coordinates.
    struct Row {
        std::vector<Cell> cells;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool selected = false;
        bool highlighted = false;
    };

    explicit PathListView(QWidget* parent = nullptr);
    ~PathListView() override;

    const std::vector<Path>& get() const { return paths_; }
    /// Shows these paths from the next paint on; the selection goes.
    void set(const std::vector<Path>& paths);

    const RefT<ObjectIconDB>& getObjIconDB() const { return iconDB_; }
    /// Used from the next set on. A table destroyed while set is dropped.
    void setObjIconDB(const RefT<ObjectIconDB>& iconDB);
    /// The string field whose value labels quote; used from the next set on.
    const std::string& getFieldName() const { return nameField_; }
    void setFieldName(const std::string& name) { nameField_ = name; }
    /// Labels begin with the class name; used from the next set on.
    bool isTypeName() const { return typeName_; }
    void setTypeName(bool typeName) { typeName_ = typeName; }
    /// Field texts are left out from the next paint on; the cells keep the
    /// widths of the last build until the next set.
    bool isHideFields() const { return hideFields_; }
    void hideFields(bool hide) { hideFields_ = hide; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void collectDataFromPath();
    Cell makeCell(Object* obj) const;
    std::string shownText(const Cell& cell) const;
    void createTextGeometry(Cell& cell, QRect& rect);
    void updateListView(QPainter& painter);
    void drawRow(QPainter& painter, const std::vector<Cell>& cells, int& x, int& y, int& height);
    void drawIcon(QPainter& painter, const Cell& cell, int& x, int& y, int& height);
    void drawText(QPainter& painter, const Cell& cell, int& x, int& y, int& height);
    void drawSelectionRect(QPainter& painter, const Row& row);
    void updateScrollbars();
    std::size_t posToRow(int x, int y) const;
    void selectRange(std::size_t first, std::size_t last);
    std::size_t findHeadOfSelection() const;
    std::size_t findTailOfSelection() const;
    void clearSelected();
    void clearHighlighted();
    void onRefObjIconDBDelete(const SigVoidData& data);

    std::vector<Path> paths_;
    std::vector<Row> rows_;
    std::string separatorText_ = "/";
    Cell separator_;
    int spacing_ = 5;
    RefT<ObjectIconDB> iconDB_;
    std::string nameField_;
    bool typeName_ = true;
    int iconSize_ = 0;
    int selectionCount_ = 0;
    int contentWidth_ = 0;
    int contentHeight_ = 0;
    bool rowsOutOfDate_ = true;
    bool pathsSet_ = false;
    bool inScrollbarUpdate_ = false;
    bool hideFields_ = false;
    Signal::Connection iconDBConnection_;
};

} // namespace Ko::Kest::GUI
