// Item labels and the lists of them that drags show.
#include <koKestGUI/ItemLabel.h>

#include <koKestGUI/ObjectIconDB.h>

#include <koKest/ClassInfo.h>
#include <koUtil/LocText.h>

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPainter>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace Ko::Kest::GUI {

// The numbers name the arguments, not their order in the text: here %1 is the type, %2 the address
// and %3 the name. A translation may reorder them, while the compose calls must pass them in
// number order.
const char* const _ObjectItemLabelType_1_Address_2_Name_3 =
    "[Ko::Kest::GUI::ObjectItemLabelType_1_Address_2_Name_3]%1 '%3' @%2";
const char* const _ObjectItemLabelType_1_Name_2 = "[Ko::Kest::GUI::ObjectItemLabelType_1_Name_2]%1 '%2'";
const char* const _ObjectItemLabelAddress_1_Name_2 = "[Ko::Kest::GUI::ObjectItemLabelAddress_1_Name_2]'%2' @%1";
const char* const _ObjectItemLabelName_1 = "[Ko::Kest::GUI::ObjectItemLabelName_1]'%1'";
const char* const _ObjectItemLabelType_1_Address_2 = "[Ko::Kest::GUI::ObjectItemLabelType_1_Address_2]%1 @%2";
const char* const _ObjectItemLabelType_1 = "[Ko::Kest::GUI::ObjectItemLabelType_1]%1";
const char* const _ObjectItemLabelAddress_1 = "[Ko::Kest::GUI::ObjectItemLabelAddress_1]@%1";

namespace {

/// The address as 16 upper-case hexadecimal digits with leading zeros and
/// no prefix. Written by hand: a stream writes "0x" and lower case here.
std::string labelAddress(const Object& obj) {
    char digits[16];
    const auto value = reinterpret_cast<std::uintptr_t>(&obj);
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)ec; // 16 hexadecimal digits always hold a 64-bit value
    const auto len = static_cast<std::size_t>(end - digits);
    // to_chars writes no leading zeros, so the missing ones are put in front. The address
    // 0x7ffe12ab gives 8 digits, is padded with 8 zeros and ends as 000000007FFE12AB.
    std::string text(sizeof digits - len, '0');
    for (const char* p = digits; p != end; ++p) text += (*p >= 'a' && *p <= 'f') ? char(*p - 'a' + 'A') : *p;
    return text;
}

/// One label and the inclusive bounding rectangle of its text in `metrics`.
struct MeasuredLabel {
    QString text;
    QRect rect;
};

// Shared by layoutItemList and paintItemList, so that both measure the same text. The name field
// found on the way is not needed here and is dropped.
MeasuredLabel measureLabel(const RefT<Object>& obj, const std::string& nameFieldName, bool showType, bool showAddress,
                           const QFontMetrics& metrics) {
    RefT<FieldString> nameField;
    MeasuredLabel label;
    label.text = QString::fromUtf8(getItemLabel(obj, nameFieldName, showType, showAddress, nameField).c_str());
    label.rect = metrics.boundingRect(label.text);
    return label;
}

} // namespace

// Picks one of seven patterns by what there is to show. A name field with an empty value still
// counts as a name and shows its quotes. A null object, or one with neither name nor flags, gives
// an empty string.
std::string getItemLabel(const RefT<Object>& obj, const RefT<Field>& nameField, bool showType, bool showAddress) {
    if (!obj) return std::string();
    const RefT<FieldString> name(nameField);
    const char* type = obj->getClassInfo().name;
    std::string address;
    if (showAddress) address = labelAddress(*obj);
    if (name) {
        const std::string& value = name->get();
        if (showType && showAddress)
            return compose(getLocText(_ObjectItemLabelType_1_Address_2_Name_3), type, address, value);
        if (showType) return compose(getLocText(_ObjectItemLabelType_1_Name_2), type, value);
        if (showAddress) return compose(getLocText(_ObjectItemLabelAddress_1_Name_2), address, value);
        return compose(getLocText(_ObjectItemLabelName_1), value);
    }
    if (showType && showAddress) return compose(getLocText(_ObjectItemLabelType_1_Address_2), type, address);
    if (showType) return compose(getLocText(_ObjectItemLabelType_1), type);
    if (showAddress) return compose(getLocText(_ObjectItemLabelAddress_1), address);
    return std::string();
}

// Looks the name field up by name and hands it back through `nameField`, so that a caller can
// watch it for changes. The result is reset first and stays null when the object is null or the
// name is empty.
std::string getItemLabel(const RefT<Object>& obj, const std::string& nameFieldName, bool showType, bool showAddress,
                         RefT<FieldString>& nameField) {
    nameField.reset();
    if (!obj) return std::string();
    if (!nameFieldName.empty()) nameField = RefT<FieldString>(obj->findField(nameFieldName));
    return getItemLabel(obj, RefT<Field>(nameField), showType, showAddress);
}

// Computes the size that paintItemList will need. Both must skip null objects and use the same row
// height, and `font` must match the painter's font, or the rows will not fit the area.
QSize layoutItemList(const std::vector<RefT<Object>>& objs, const std::string& nameFieldName, bool showType,
                     bool showAddress, const QFont& font, int dx, int dy, int iconSize) {
    const QFontMetrics metrics(font);
    int width = 0, height = 0;
    for (const RefT<Object>& obj : objs) {
        if (!obj) continue;
        const MeasuredLabel label = measureLabel(obj, nameFieldName, showType, showAddress, metrics);
        const QRect& r = label.rect;
        // QRect's bottom and right are inclusive, hence the + 1: a top of -11 and a bottom of 2
        // make 14 rows of pixels.
        const int h = r.bottom() - r.top() + 1;
        const int w = (r.right() - r.left() + 1) - r.left() + 3 * dx + iconSize;
        width = std::max(width, w);
        // The taller of icon and text sets the row: icon 16, text 14 and dy 2 give 20.
        height += std::max(iconSize, h) + 2 * dy;
    }
    return QSize(width, height);
}

void paintItemList(QPainter& painter, const std::vector<RefT<Object>>& objs, const RefT<ObjectIconDB>& iconDB,
                   const std::string& nameFieldName, bool showType, bool showAddress, int dx, int dy, int iconSize) {
    const QFontMetrics metrics(painter.font());
    int y = 0;
    for (const RefT<Object>& obj : objs) {
        if (!obj) continue;
        // Without a database the icon is null and paints nothing, but its column stays reserved,
        // so the labels remain aligned.
        const QIcon icon = iconDB ? iconDB->find(obj) : QIcon();
        const MeasuredLabel label = measureLabel(obj, nameFieldName, showType, showAddress, metrics);
        const QRect& r = label.rect;
        const int h = r.bottom() - r.top() + 1;
        const int rowHeight = std::max(iconSize, h) + 2 * dy;
        icon.paint(&painter, QRect(dx, y + dy + (rowHeight - iconSize) / 2, iconSize, iconSize), Qt::AlignCenter,
                   QIcon::Normal, QIcon::Off);
        // drawText takes the baseline, while r.top() is the text's upper edge relative to it,
        // usually negative. Subtracting a top of -11 puts the baseline 11 pixels below the upper
        // edge.
        painter.drawText(iconSize + 2 * dx, y + dy + (rowHeight - h) / 2 - r.top(), label.text);
        y += rowHeight;
    }
}

} // namespace Ko::Kest::GUI
