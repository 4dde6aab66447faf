// The code editor with line numbers and its row and column fields.
#include "koGUI/CodeEdit.h"

#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <QtGui/QPainter>
#include <QtGui/QTextBlock>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Ko::GUI {

const char* const _CodeEditRow = "[Ko::GUI::CodeEditRow]Row:";
const char* const _CodeEditCol = "[Ko::GUI::CodeEditCol]Col.:";

CodeTextEdit::CodeTextEdit(QWidget* parent) : QPlainTextEdit(parent), lbar_(this) {
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    const int pointSize = currentCharFormat().font().pointSize();
    // A font sized in pixels reports -1 points; the new font then keeps its own default size.
    if (pointSize > 0) font.setPointSize(pointSize);
    setFont(font);
    QObject::connect(this, &QPlainTextEdit::blockCountChanged, this, [this](int count) { onBlockCountChanged(count); });
    QObject::connect(this, &QPlainTextEdit::updateRequest, this,
                     [this](const QRect& rect, int dy) { onUpdateRequest(rect, dy); });
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });
    // blockCountChanged reports changes only, so the first margin for the bar must be set by hand.
    setViewportMargins(getLBarWidth(), 0, 0, 0);
}

CodeTextEdit::~CodeTextEdit() {
    // The document goes with the Qt base, after the bar: nothing it signals
    // on the way may reach this editor.
    QObject::disconnect(this, nullptr, this, nullptr);
    // The bar is a member and is destroyed as one, so it leaves the parent's child widgets first.
    lbar_.setParent(nullptr);
}

void CodeTextEdit::setHeightChars(int lines) {
    if (lines == heightChars_) return;
    // Stored before sizeHint() is asked, which reads it for the new minimum height.
    heightChars_ = lines;
    setMinimumHeight(sizeHint().height());
    updateGeometry();
}

// The text is filled in either way. False means that clear() ran and neither setValue() nor
// confirm() has marked the text valid since.
bool CodeTextEdit::getValue(QString& text) const {
    text = toPlainText();
    return valid_;
}

bool CodeTextEdit::getValue(std::string& text) const {
    text = toPlainText().toStdString();
    return valid_;
}

// setPlainText emits textChanged before it returns, and the lock keeps onTextChanged() from
// confirming a value set by the program. A call that arrives while the lock is held is dropped.
// Equal text is not set again, because setPlainText would reset the cursor and the undo history.
void CodeTextEdit::setValue(const std::string& text) {
    if (lockConfirm_) return;
    Ko::LockBool lock(lockConfirm_);
    valid_ = true;
    const QString value = QString::fromStdString(text);
    if (value != toPlainText()) setPlainText(value);
}

void CodeTextEdit::clear() {
    if (lockConfirm_) return;
    Ko::LockBool lock(lockConfirm_);
    QPlainTextEdit::clear();
    valid_ = false;
}

// The text is marked valid first, so that onConfirm() and the receivers of the signal get true
// from getValue(). The hook runs before the signal.
void CodeTextEdit::confirm() {
    valid_ = true;
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void CodeTextEdit::onTextChanged() {
    if (lockConfirm_) return;
    confirm();
}

// Rows count from 1, with 0 for no valid block, while getCol() counts from 0.
unsigned CodeTextEdit::getRow() const {
    const QTextBlock block = textCursor().block();
    return block.isValid() ? unsigned(block.blockNumber() + 1) : 0u;
}

unsigned CodeTextEdit::getCol() const { return unsigned(textCursor().positionInBlock()); }

void CodeTextEdit::placeCursor(int blockNumber, unsigned col) {
    // At the end first, so that the view scrolls back up to a line above.
    moveCursor(QTextCursor::End);
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    // An unknown block number leaves the cursor at the end of the text and does not take the
    // focus.
    if (!block.isValid()) return;
    // A line of length L (its line break counted) ends at position L - 1.
    const unsigned end = unsigned(std::max(block.length() - 1, 0));
    QTextCursor cursor(block);
    // For the line "abc" the length is 4 and the end 3, so column 9 lands at 3, behind the c.
    cursor.setPosition(block.position() + int(std::min(col, end)));
    setFocus();
    setTextCursor(cursor);
}

void CodeTextEdit::setRow(unsigned row) {
    // Read before the cursor moves, so that the column survives the change of row as far as the
    // new line is long enough. In a text of five lines, row 9 becomes row 5, which is block 4.
    const unsigned col = getCol();
    const unsigned lines = unsigned(std::max(blockCount(), 1));
    // Row 0 names no line; it goes to the first.
    const unsigned target = std::clamp(row, 1u, lines);
    placeCursor(int(target - 1), col);
}

void CodeTextEdit::setCol(unsigned col) { placeCursor(textCursor().blockNumber(), col); }

int CodeTextEdit::getLBarWidth() const {
    // -1 marks the width as unknown; otherwise the kept value is returned without counting. For
    // 120 lines the loop goes 120, 12, 1 and finds three digits, so the bar is three nines and 3
    // pixels wide.
    if (lbarWidth_ == -1) {
        int digits = 1;
        for (int count = std::max(blockCount(), 1); count >= 10; count /= 10) ++digits;
        lbarDigits_ = digits;
        lbarWidth_ = fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits + 3;
    }
    return lbarWidth_;
}

void CodeTextEdit::onBlockCountChanged(int) {
    // The kept width must go first, or getLBarWidth() would return the one for the old count.
    lbarWidth_ = -1;
    setViewportMargins(getLBarWidth(), 0, 0, 0);
}

void CodeTextEdit::onUpdateRequest(const QRect& rect, int dy) {
    if (dy != 0)
        lbar_.scroll(0, dy);
    else
        lbar_.update(0, rect.y(), getLBarWidth(), rect.height());
    // An update that covers the whole viewport may follow a change of more than the text, so the
    // margin is set again.
    if (rect.contains(viewport()->rect())) setViewportMargins(getLBarWidth(), 0, 0, 0);
}

void CodeTextEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect contents = contentsRect();
    // The bar lies inside the contents rectangle, over the strip that the viewport margin leaves
    // free, so both use getLBarWidth().
    lbar_.setGeometry(QRect(contents.left(), contents.top(), getLBarWidth(), contents.height()));
}

void CodeTextEdit::paintLBar(QPaintEvent* event) {
    QPainter painter(&lbar_);
    const QRect area = event->rect();
    painter.fillRect(area, Qt::lightGray);
    painter.setPen(Qt::darkGray);
    // Painting starts at the first visible block and stops below the area to be painted, so the
    // cost follows the lines on screen and not the length of the text. A hidden block draws
    // nothing but still counts, which keeps the later numbers right.
    QTextBlock block = firstVisibleBlock();
    int number = block.blockNumber() + 1;
    int top = int(contentOffset().y() + blockBoundingGeometry(block).top());
    const int width = getLBarWidth();
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= area.bottom()) {
        const int bottom = top + int(blockBoundingRect(block).height());
        if (block.isVisible() && bottom >= area.top())
            painter.drawText(0, top, width, lineHeight, Qt::AlignRight, QString::number(number));
        block = block.next();
        top = bottom;
        ++number;
    }
}

QSize CodeTextEdit::sizeHint() const {
    QSize hint = QAbstractScrollArea::sizeHint();
    if (heightChars_ > 0) {
        ensurePolished();
        // The difference between the editor's and its viewport's height is what frame and scroll
        // bar take. Ten lines of 15 pixels with 4 pixels around them give 154.
        hint.setHeight(QFontMetrics(font()).height() * heightChars_ + (height() - viewport()->height()));
    }
    return hint;
}

namespace {

/// The int at the start of the text as std::stoi reads it: white space, a
/// sign, digits, anything after ignored. False without digits or out of the
/// int range.
bool readLeadingInt(const std::string& text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    std::int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // One more than INT_MAX may pass here, because the sign is applied later and -2147483648
        // is a valid int. Stopping at once also keeps a long row of digits from overflowing the 64
        // bits.
        if (v > std::int64_t(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = int(v);
    return true;
}

} // namespace

CodeEdit::CodeEdit(QWidget* parent) : QWidget(parent) {
    labelRow_.setText(QString::fromUtf8(Ko::getLocText(_CodeEditRow)));
    labelCol_.setText(QString::fromUtf8(Ko::getLocText(_CodeEditCol)));
    layoutV_.setContentsMargins(0, 0, 0, 0);
    layoutH_.setContentsMargins(0, 0, 0, 0);
    setLayout(&layoutV_);
    layoutV_.addWidget(&guiCodeTextEdit, 1);
    layoutV_.addLayout(&layoutH_, 0);
    layoutH_.addStretch(1);
    layoutH_.addWidget(&labelRow_);
    layoutH_.addWidget(&editRow);
    layoutH_.addWidget(&labelCol_);
    layoutH_.addWidget(&editCol);
    for (LineEdit* field : {&editRow, &editCol}) {
        field->setMinWidth(5);
        field->setReadOnly(false);
    }
    editRow.sigConfirm.connect(*this, &CodeEdit::onEditRowSigConfirm);
    editCol.sigConfirm.connect(*this, &CodeEdit::onEditColSigConfirm);
    guiCodeTextEdit.sigConfirm.connect(*this, &CodeEdit::onGUICodeTextEditSigConfirm);
    // The connection is kept so that the destructor can cut it before the members go.
    cursorConnection_ = QObject::connect(&guiCodeTextEdit, &QPlainTextEdit::cursorPositionChanged, this,
                                         [this] { onGUICodeTextEditSigCursorPositionChanged(); });
}

CodeEdit::~CodeEdit() {
    // The fields go before the text edit, whose last cursor moves must not
    // reach them.
    QObject::disconnect(cursorConnection_);
}

void CodeEdit::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void CodeEdit::jumpTo(unsigned row, unsigned col) {
    // The row must come first, since setCol() works on the line the cursor is in.
    guiCodeTextEdit.setRow(row);
    guiCodeTextEdit.setCol(col);
    showCursorPos();
}

// The fields receive the position the cursor really has, so an entry that was clamped or could not
// be read is replaced by the true one.
void CodeEdit::showCursorPos() {
    setLineEditValue(editRow, guiCodeTextEdit.getRow());
    setLineEditValue(editCol, guiCodeTextEdit.getCol());
    sigCursorPos.emit(Ko::SigVoidData());
}

void CodeEdit::onEditRowSigConfirm(const Ko::SigVoidData&) {
    int row = 0;
    // "12abc" goes to row 12 and "-3" to row 1; a text without a leading number leaves the cursor
    // where it is.
    if (readLeadingInt(editRow.text().toLocal8Bit().toStdString(), row))
        guiCodeTextEdit.setRow(row <= 1 ? 1u : unsigned(row));
    showCursorPos();
}

void CodeEdit::onEditColSigConfirm(const Ko::SigVoidData&) {
    int col = 0;
    if (readLeadingInt(editCol.text().toLocal8Bit().toStdString(), col))
        guiCodeTextEdit.setCol(col < 0 ? 0u : unsigned(col));
    showCursorPos();
}

} // namespace Ko::GUI
