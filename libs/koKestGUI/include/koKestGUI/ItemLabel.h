// Item labels: the one line of text that names a model object in every
// view (tree rows, the object view, drag pictures), and vertical lists of
// icon and label that drags show under the pointer.
//
// A label is made of up to three parts of the object: its class name (the
// "type"), its address in memory and the value of a string field named by
// the view (the "name"). Two switches and the presence of the name field
// choose the text:
//
//     name  type  address   text
//     yes   yes   yes       Type 'name' @ADDRESS
//     yes   yes   no        Type 'name'
//     yes   no    yes       'name' @ADDRESS
//     yes   no    no        'name'
//     no    yes   yes       Type @ADDRESS
//     no    yes   no        Type
//     no    no    yes       @ADDRESS
//     no    no    no        (empty)
//
// The address is 16 upper-case hexadecimal digits with leading zeros; the
// name is inserted as it is (UTF-8). Everything here runs on the GUI thread
// and keeps no state.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koUtil/Ptr.h>

#include <QtCore/QSize>

#include <string>
#include <vector>

class QFont;
class QPainter;

namespace Ko::Kest::GUI {

class ObjectIconDB;

/// Texts of the labels (message-key literals; %1, %2, %3 as named).
extern const char* const _ObjectItemLabelType_1_Address_2_Name_3; //!< "%1 '%3' @%2"
extern const char* const _ObjectItemLabelType_1_Name_2;           //!< "%1 '%2'"
extern const char* const _ObjectItemLabelAddress_1_Name_2;        //!< "'%2' @%1"
extern const char* const _ObjectItemLabelName_1;                  //!< "'%1'"
extern const char* const _ObjectItemLabelType_1_Address_2;        //!< "%1 @%2"
extern const char* const _ObjectItemLabelType_1;                  //!< "%1"
extern const char* const _ObjectItemLabelAddress_1;               //!< "@%1"

/// The label of `obj`; empty for an empty reference. `nameField` counts only
/// when it is a string field (whether it belongs to the object is not
/// asked).
std::string getItemLabel(const RefT<Object>& obj, const RefT<Field>& nameField, bool showType, bool showAddress);

/// The label with the object's first field named `nameFieldName` (none for
/// an empty name) as the name field. `nameField` is set to that field when
/// it is a string field and emptied otherwise, so that the caller can watch
/// the name.
std::string getItemLabel(const RefT<Object>& obj, const std::string& nameFieldName, bool showType, bool showAddress,
                         RefT<FieldString>& nameField);

/// The size of the list that paintItemList draws with `font` set on its
/// painter: per object one row of an icon (size `iconSize`) and its label,
/// with margins `dx` beside and `dy` above and below each row. Empty
/// references take no room; no object gives (0, 0).
QSize layoutItemList(const std::vector<RefT<Object>>& objs, const std::string& nameFieldName, bool showType,
                     bool showAddress, const QFont& font, int dx, int dy, int iconSize);

/// Paints the list from the painter's origin down, in its current pen and
/// font, with the icons that `iconDB` finds (none without a table). The
/// painter's state is left as given.
void paintItemList(QPainter& painter, const std::vector<RefT<Object>>& objs, const RefT<ObjectIconDB>& iconDB,
                   const std::string& nameFieldName, bool showType, bool showAddress, int dx, int dy, int iconSize);

} // namespace Ko::Kest::GUI
