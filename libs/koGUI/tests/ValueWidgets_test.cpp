// Value input widgets: line edit, spin boxes, check box with more widgets,
// colour button and image view.
#include "support/Modal.h"

#include <koGUI/CheckBoxMore.h>
#include <koGUI/ColorButton.h>
#include <koGUI/ImageView.h>
#include <koGUI/LineEdit.h>
#include <koGUI/SpinBox.h>

#include <koUtil/Prop.h>

#include <koTest/QtApp.h>

#include <QtTest/QTest>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QStyleOptionFrame>

#include <iomanip>
#include <locale>
#include <ostream>
#include <string>

namespace {

// A function object rather than a lambda, so that the test can read the count from outside while
// the signal calls it.
struct ConfirmCounter {
    int count = 0;
    void operator()(const Ko::SigVoidData&) { ++count; }
};

// A value whose writing fails.
struct Unwritable {};
// Sets the fail bit and writes nothing, which gives the tests a failing write that depends on no
// number format.
std::ostream& operator<<(std::ostream& os, const Unwritable&) {
    os.setstate(std::ios::failbit);
    return os;
}

// A shown, active window holding a line edit and a second focus target.
struct FocusWindow {
    // Declared before the two edits, which take its address as their parent. Members are destroyed
    // in reverse order, so the edits detach themselves first and the window never tries to delete
    // children that are not on the heap.
    QWidget window;
    Ko::GUI::LineEdit edit{&window};
    QLineEdit other{&window};
    FocusWindow() {
        // There is no layout, so without the move both children would lie at the window's origin.
        other.move(0, 40);
        window.show();
        // Focus is only given inside the active window, hence the order: show, activate, then set
        // the focus.
        QApplication::setActiveWindow(&window);
        edit.setFocus();
    }
};

} // namespace

TEST(LineEdit, SizeHintInCharacters) {
    KoTest::qtApp();
    Ko::GUI::LineEdit edit;
    QLineEdit plain;
    EXPECT_EQ(edit.getMinWidth(), 17);
    const QMargins m = edit.contentsMargins();
    // The lower bound is 17 characters plus margins plus 4. With an "x" 7 pixels wide and no
    // margins that is 17 * 7 + 4 = 123, so hints from 123 to 139 pass.
    const int contents = edit.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 17 + 2 * (m.left() + m.right()) + 4;
    // Fusion adds its frame to the contents: the hint grows with them.
    const QSize hint = edit.sizeHint();
    EXPECT_GE(hint.width(), contents);
    EXPECT_LE(hint.width(), contents + 16);
    // The constructor sets no minimum width.
    EXPECT_EQ(edit.minimumWidth(), 0);

    edit.setMinWidth(10);
    const int tenChars = edit.minimumWidth();
    EXPECT_EQ(tenChars, edit.sizeHint().width());
    // Margins and frame are the same in both hints and cancel out, leaving the 17 - 10 = 7
    // characters.
    EXPECT_EQ(hint.width() - tenChars, edit.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 7);
    // The same number again changes nothing, even where the hint has moved.
    QFont big = edit.font();
    big.setPointSize(big.pointSize() * 2);
    edit.setFont(big);
    edit.setMinWidth(10);
    EXPECT_EQ(edit.minimumWidth(), tenChars);
    // 0 goes back to QLineEdit's own hint.
    edit.setFont(plain.font());
    edit.setMinWidth(0);
    EXPECT_EQ(edit.sizeHint(), plain.sizeHint());
    EXPECT_EQ(edit.minimumWidth(), plain.sizeHint().width());
}

TEST(LineEdit, ReturnConfirmsOnceAndFocusLossAfterwardsNot) {
    KoTest::qtApp();
    FocusWindow w;
    ASSERT_TRUE(w.edit.hasFocus());
    ConfirmCounter confirms;
    // std::ref makes the signal increment this very object. A stored copy would keep its own count
    // and leave this one at 0.
    w.edit.sigConfirm.connect(std::ref(confirms));
    QTest::keyClicks(&w.edit, "12");
    EXPECT_EQ(confirms.count, 0);
    QTest::keyClick(&w.edit, Qt::Key_Return);
    EXPECT_EQ(confirms.count, 1);
    // The modified flag is down after Return, and the Tab that follows moves the focus without a
    // second confirmation.
    EXPECT_FALSE(w.edit.isModified());
    QTest::keyClick(&w.edit, Qt::Key_Tab);
    EXPECT_TRUE(w.other.hasFocus());
    EXPECT_EQ(confirms.count, 1);

    // A typed text confirms when the focus leaves.
    w.edit.setFocus();
    QTest::keyClicks(&w.edit, "3");
    w.other.setFocus();
    EXPECT_EQ(confirms.count, 2);

    // A value set by the program is never confirmed by a focus loss.
    w.edit.setFocus();
    w.edit.setValue(std::string("7"));
    w.other.setFocus();
    w.edit.setFocus();
    w.edit.clear();
    w.other.setFocus();
    EXPECT_EQ(confirms.count, 2);
    // confirm on the program's request.
    w.edit.confirm();
    EXPECT_EQ(confirms.count, 3);
}

TEST(LineEdit, TypedValues) {
    KoTest::qtApp();
    Ko::GUI::LineEdit edit;
    // Reading stops at the first character that does not fit: "3.5e2" gives 350 as a double but 3
    // as an int, and "12abc" gives 12 for both. Leading blanks are skipped. In the failing rows
    // the expected -1 is the start value below, so a failed read must leave its target untouched.
    const struct {
        const char* text;
        bool okDouble;
        double asDouble;
        bool okInt;
        int asInt;
    } cases[] = {
        {"3.5e2", true, 350, true, 3}, {"12abc", true, 12, true, 12}, {"  -4", true, -4, true, -4},
        {"", false, -1, false, -1},    {"abc", false, -1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        edit.setValue(QString::fromLatin1(c.text));
        double d = -1;
        int i = -1;
        EXPECT_EQ(Ko::GUI::getLineEditValue(edit, d), c.okDouble);
        EXPECT_EQ(d, c.asDouble);
        EXPECT_EQ(edit.getValue(i), c.okInt);
        EXPECT_EQ(i, c.asInt);
    }
    std::string s;
    // A string takes the whole text, blank included, where stream extraction would stop after the
    // first word.
    edit.setValue(QStringLiteral("ä b"));
    EXPECT_TRUE(edit.getValue(s));
    EXPECT_EQ(s, "ä b");
}

TEST(LineEdit, WritesInTheOutStreamFormat) {
    KoTest::qtApp();
    Ko::GUI::LineEdit edit;
    edit.setValue(0.1);
    EXPECT_EQ(edit.text(), "0.1");
    // The manipulators stay in force on the edit's own stream, so 0.1 now comes out with three
    // decimals.
    edit.outStream << std::fixed << std::setprecision(3);
    Ko::GUI::setLineEditValue(edit, 0.1);
    EXPECT_EQ(edit.text(), "0.100");
    EXPECT_FALSE(edit.isModified());
    // The formatting state is copied, not used up.
    edit.setValue(2.5f);
    EXPECT_EQ(edit.text(), "2.500");
    // The input stream decides how texts are read.
    edit.inStream >> std::hex;
    edit.setValue(QStringLiteral("ff"));
    int v = 0;
    EXPECT_TRUE(edit.getValue(v));
    EXPECT_EQ(v, 255);
    // A write that fails clears the edit.
    edit.setValue(QStringLiteral("old"));
    // Raised by hand, so that the flag found down at the end was lowered by the failed write.
    edit.setModified(true);
    edit.setValue(Unwritable());
    EXPECT_EQ(edit.text(), "");
    EXPECT_FALSE(edit.isModified());
}

namespace {
// With this facet in the global locale, a newly made stream would write 0.5 as "0,5" unless it is
// given another locale.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};
} // namespace

TEST(LineEdit, NumbersInTheClassicNotationWhateverTheGlobalLocale) {
    KoTest::qtApp();
    // The locale owns the facet and deletes it with its last user. The edit must be created after
    // this line, since streams take up the global locale when they are constructed.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    Ko::GUI::LineEdit edit;
    edit.setValue(0.5);
    const QString written = edit.text();
    edit.setValue(QStringLiteral("2.5"));
    double read = 0;
    const bool ok = edit.getValue(read);
    // The global locale belongs to the whole process, so it is put back before anything is
    // checked; the results wait in local variables.
    std::locale::global(previous);
    EXPECT_EQ(written, "0.5");
    EXPECT_TRUE(ok);
    EXPECT_EQ(read, 2.5);
}

TEST(SpinBox, ConfirmsUserChangesOnceAndNotSilentOnes) {
    KoTest::qtApp();
    Ko::GUI::SpinBox box;
    box.setRange(0, 100);
    int confirms = 0;
    bool bump = true;
    box.sigConfirm.connect([&](const Ko::SigVoidData&) {
        ++confirms;
        // A handler that sets the value gets no nested confirmation.
        if (bump) box.setValue(box.value() + 10);
    });
    // The step goes from 0 to 1 and the handler adds 10, which makes 11 with a single
    // confirmation.
    box.stepUp();
    bump = false;
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(box.value(), 11);
    {
        // The lock lasts for this block only; the flag is expected to be down again after it.
        Ko::LockBool silent(box.lockConfirm);
        box.setValue(50);
    }
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(box.lockConfirm);
    box.confirm();
    EXPECT_EQ(confirms, 2);

    // clear shows no value; the value and the signals stay.
    box.clear();
    EXPECT_EQ(box.lineEdit()->text(), "");
    EXPECT_EQ(box.value(), 50);
    EXPECT_EQ(confirms, 2);
    {
        Ko::LockBool silent(box.lockConfirm);
        // The value is 50 already, yet setting it again must bring back the text that clear
        // removed.
        box.setValue(50);
    }
    EXPECT_EQ(box.lineEdit()->text(), "50");
}

TEST(DoubleSpinBox, ConfirmsUserChangesOnce) {
    KoTest::qtApp();
    Ko::GUI::DoubleSpinBox box;
    int confirms = 0;
    box.sigConfirm.connect([&](const Ko::SigVoidData&) {
        ++confirms;
        box.setValue(7.5);
    });
    box.stepUp();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(box.value(), 7.5);
    box.clear();
    EXPECT_EQ(box.value(), 7.5);
    EXPECT_EQ(confirms, 1);
    box.setValue(7.5);
    // Comparing with the box's own formatting keeps the check independent of its decimals and
    // locale.
    EXPECT_EQ(box.text(), box.textFromValue(7.5));
}

TEST(CheckBoxMore, ShowsWidgetsWhileChecked) {
    KoTest::qtApp();
    QWidget window;
    QWidget a(&window), b(&window);
    window.show();
    // The null entry stays in the list, which therefore counts 3, and is passed over when the
    // others are shown or hidden. The box is declared last and so is destroyed before the widgets
    // it points to.
    Ko::GUI::CheckBoxMore box({&a, nullptr, &b}, &window);
    EXPECT_EQ(box.getWidgets().size(), 3u);
    EXPECT_TRUE(a.isHidden());
    EXPECT_TRUE(b.isHidden());
    box.setChecked(true);
    EXPECT_TRUE(a.isVisible());
    EXPECT_TRUE(b.isVisible());
    box.setTristate(true);
    // Partially checked leaves the widgets as they are: visible when coming from checked, hidden
    // when coming from unchecked.
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(a.isVisible());
    box.setCheckState(Qt::Unchecked);
    EXPECT_TRUE(a.isHidden());
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(a.isHidden());
    // A new list while partially checked keeps the widgets' visibility.
    QWidget c(&window);
    c.show();
    box.setWidgets({&c});
    EXPECT_TRUE(c.isVisible());
}

TEST(ColorButton, DialogThenConfirmAlsoWhenCancelled) {
    KoTest::qtApp();
    Ko::GUI::ColorButton button(nullptr, true);
    button.setText(QStringLiteral("Light"));
    EXPECT_EQ(button.getColor(), QColor(Qt::black));
    button.setValue(QColor(0, 0, 255));
    // The key identifies the icon's contents; finding it unchanged later shows that a cancelled
    // dialog leaves the icon alone.
    const qint64 icon = button.icon().cacheKey();
    EXPECT_EQ(button.icon().availableSizes().value(0),
              QSize(button.fontMetrics().height(), button.fontMetrics().height()));
    int confirms = 0;
    button.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });

    // The answer has to be arranged before the click, which returns only after the modal dialog
    // has closed.
    KoGUITest::answerModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Light");
        EXPECT_EQ(dialog->currentColor(), QColor(0, 0, 255));
        EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
        dialog->reject();
    });
    button.click();
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(button.getColor(), QColor(0, 0, 255));
    EXPECT_EQ(button.icon().cacheKey(), icon);

    button.disableAlpha();
    KoGUITest::answerModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
        dialog->setCurrentColor(QColor(10, 20, 30));
        dialog->accept();
    });
    button.click();
    EXPECT_EQ(confirms, 2);
    QColor color;
    button.getValue(color);
    EXPECT_EQ(color, QColor(10, 20, 30));

    // Only the icon goes; the colour chosen last can still be read.
    button.clear();
    EXPECT_TRUE(button.icon().isNull());
    button.getValue(color);
    EXPECT_EQ(color, QColor(10, 20, 30));
}

TEST(ImageView, ScalesKeepingTheAspect) {
    KoTest::qtApp();
    Ko::GUI::ImageView view;
    EXPECT_EQ(view.alignment(), Qt::AlignCenter);
    view.resize(100, 100);
    QPixmap picture(400, 200);
    picture.fill(Qt::green);
    view.setPixmap(picture);
    // The view returns the picture as given, while the underlying QLabel holds the scaled one: 400
    // x 200 fitted into 100 x 100 is scaled by 1/4 to 100 x 50.
    EXPECT_EQ(view.pixmap().size(), QSize(400, 200));
    EXPECT_EQ(view.QLabel::pixmap(Qt::ReturnByValue).size(), QSize(100, 50));
    view.resize(300, 300);
    view.show();
    QCoreApplication::sendPostedEvents();
    // The factor is now 300 / 400, applied to the original picture and not to the 100 x 50 one.
    EXPECT_EQ(view.QLabel::pixmap(Qt::ReturnByValue).size(), QSize(300, 150));
    view.setPixmap(QPixmap());
    EXPECT_TRUE(view.QLabel::pixmap(Qt::ReturnByValue).isNull());
}
