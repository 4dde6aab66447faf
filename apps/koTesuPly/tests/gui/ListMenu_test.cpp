// The menu whose entries live in a list of their own: whatever the changes
// and whenever the widget's action list catches up, Qt sees the entries in
// their order, and removed entries leave at once; a hidden menu that nobody
// reads builds nothing, not even when the event loop turns.
#include <koTesuPly/ListMenu.h>

#include <koTest/QtApp.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QAction>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::Tesu::ListMenu;
using Texts = std::vector<std::string>;

/// The texts of the widget's action list as Qt reads it, through the
/// widget: what the menu lays out and what accessibility reports.
Texts widgetTexts(const QWidget& menu) {
    Texts texts;
    for (const QAction* action : menu.actions()) texts.push_back(action->text().toStdString());
    return texts;
}

Texts entryTexts(const ListMenu& menu) {
    Texts texts;
    for (std::size_t i = 0; i < menu.numEntries(); ++i) texts.push_back(menu.entry(i).text().toStdString());
    return texts;
}

ListMenu::Actions made(const Texts& texts) {
    ListMenu::Actions actions;
    for (const std::string& text : texts) actions.push_back(std::make_unique<QAction>(QString::fromStdString(text)));
    return actions;
}

/// How the widget's list is brought up to date after a step: not at all
/// (None, and a turn of the event loop), or fully (Read, AboutToShow).
enum class Catch { None, Read, AboutToShow, EventLoop };

bool catchesUp(Catch how) { return how == Catch::Read || how == Catch::AboutToShow; }

struct Step {
    std::size_t pos, numOld;
    Texts added;
    Catch then;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    Texts expected;
};

void catchUp(ListMenu& menu, Catch how) {
    switch (how) {
        case Catch::None: break;
        case Catch::Read: (void)menu.actions(); break;
        case Catch::AboutToShow: Q_EMIT menu.aboutToShow(); break;
        case Catch::EventLoop: QCoreApplication::sendPostedEvents(); break;
    }
}

/// Whether `part` is `whole` with some texts left out, in the same order.
bool isSubsequence(const Texts& part, const Texts& whole) {
    std::size_t k = 0;
    for (const std::string& text : whole)
        if (k < part.size() && part[k] == text) ++k;
    return k == part.size();
}

} // namespace

TEST(ListMenu, EveryWayOfCatchingUpShowsTheEntriesInTheirOrder) {
    KoTest::qtApp();
    const Case cases[] = {
        {"appended one at a time, read at the end",
         {{0, 0, {"a"}, Catch::None}, {1, 0, {"b"}, Catch::None}, {2, 0, {"c"}, Catch::Read}},
         {"a", "b", "c"}},
        {"inserted in front of shown entries",
         {{0, 0, {"c", "d"}, Catch::AboutToShow}, {0, 0, {"a", "b"}, Catch::None}, {1, 0, {"x"}, Catch::EventLoop}},
         {"a", "x", "b", "c", "d"}},
        {"inserted between shown and pending ones",
         {{0, 0, {"a", "e"}, Catch::Read},
          {1, 0, {"c"}, Catch::None},
          {1, 0, {"b"}, Catch::None},
          {3, 0, {"d"}, Catch::AboutToShow}},
         {"a", "b", "c", "d", "e"}},
        {"pending ones removed before anything looked",
         {{0, 0, {"a", "b", "c", "d"}, Catch::None}, {1, 2, {}, Catch::None}, {1, 0, {"x"}, Catch::EventLoop}},
         {"a", "x", "d"}},
        {"shown ones replaced in the middle",
         {{0, 0, {"a", "b", "c", "d"}, Catch::AboutToShow}, {1, 2, {"x", "y", "z"}, Catch::Read}},
         {"a", "x", "y", "z", "d"}},
        {"a mix of shown and pending ones removed",
         {{0, 0, {"a", "b"}, Catch::Read}, {2, 0, {"c", "d"}, Catch::None}, {1, 2, {}, Catch::AboutToShow}},
         {"a", "d"}},
        {"all replaced, twice over",
         {{0, 0, {"a", "b"}, Catch::EventLoop}, {0, 2, {"c"}, Catch::None}, {0, 1, {"d", "e"}, Catch::Read}},
         {"d", "e"}},
        {"a range past the end is clamped",
         {{0, 0, {"a", "b"}, Catch::Read}, {1, 9, {"c"}, Catch::None}, {7, 0, {"d"}, Catch::EventLoop}},
         {"a", "c", "d"}},
        {"emptied",
         {{0, 0, {"a", "b", "c"}, Catch::AboutToShow}, {3, 0, {"d"}, Catch::None}, {0, 4, {}, Catch::None}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListMenu menu;
        for (const Step& step : c.steps) {
            const Texts shownBefore = widgetTexts(menu);
            menu.replaceEntries(step.pos, step.numOld, made(step.added));
            // Between catch-ups the widget shows some of the entries, in
            // their order, and none that was removed.
            EXPECT_TRUE(isSubsequence(widgetTexts(menu), entryTexts(menu)));
            catchUp(menu, step.then);
            if (catchesUp(step.then))
                EXPECT_EQ(widgetTexts(menu), entryTexts(menu));
            else
                EXPECT_TRUE(isSubsequence(widgetTexts(menu), shownBefore));
        }
        EXPECT_EQ(entryTexts(menu), c.expected);
        Texts read;
        for (const QAction* action : menu.actions()) read.push_back(action->text().toStdString());
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(widgetTexts(menu), c.expected);
    }
}

TEST(ListMenu, EachWayOfCatchingUpAloneFillsTheWidget) {
    KoTest::qtApp();
    for (const Catch how : {Catch::Read, Catch::AboutToShow}) {
        SCOPED_TRACE(int(how));
        ListMenu menu;
        menu.replaceEntries(0, 0, made({"a", "b"}));
        EXPECT_TRUE(widgetTexts(menu).empty());
        // A hidden menu builds nothing while nobody looks.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(widgetTexts(menu).empty());
        catchUp(menu, how);
        EXPECT_EQ(widgetTexts(menu), (Texts{"a", "b"}));
    }
}

TEST(ListMenu, EntriesAreOwnedByTheMenuAndDieWithItOrTheirRemoval) {
    KoTest::qtApp();
    QPointer<QAction> removed, kept, pending;
    {
        ListMenu menu;
        menu.replaceEntries(0, 0, made({"a", "b"}));
        removed = &menu.entry(0);
        kept = &menu.entry(1);
        (void)menu.actions();
        menu.replaceEntries(2, 0, made({"c"}));
        pending = &menu.entry(2);
        EXPECT_EQ(kept->parent(), nullptr);
        menu.replaceEntries(0, 1, {});
        EXPECT_TRUE(removed.isNull());
        EXPECT_EQ(widgetTexts(menu), Texts{"b"});
        EXPECT_EQ(kept->associatedWidgets().size(), 1);
    }
    // Shown or not, the entries went with the menu.
    EXPECT_TRUE(kept.isNull());
    EXPECT_TRUE(pending.isNull());
}
