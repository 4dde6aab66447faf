// The Euler-angle menu: its twelve orders, picks, and what emits.
#include <koMath3dGUI/EulerAngleMenu.h>

#include <koTest/QtApp.h>

#include <QtWidgets/QAction>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Logs the order that get returns at each confirmation hook, so a test can tell that the pick was
// stored before the hook ran.
struct RecordingMenu : Ko::GUI::EulerAngleMenu {
    using EulerAngleMenu::EulerAngleMenu;
    std::vector<int> hooks;
    void onConfirm() override { hooks.push_back(int(get())); }
};

} // namespace

TEST(EulerAngleMenu, Orders) {
    KoTest::qtApp();
    RecordingMenu menu;
    EXPECT_EQ(menu.get(), Ko::RotZYX);
    const std::vector<std::string> texts{"XYX", "XYZ", "XZX",       "XZY", "YXY",       "YXZ",
                                         "YZX", "YZY", "ZXY (HPR)", "ZXZ", "ZYX (ABC)", "ZYZ"};
    const QList<QAction*> actions = menu.actions();
    // Fatal on mismatch, since the loop and the triggers below index the actions directly.
    ASSERT_EQ(actions.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(actions[i]->text().toStdString(), texts[std::size_t(i)]);
        EXPECT_TRUE(actions[i]->shortcut().isEmpty());
        EXPECT_FALSE(actions[i]->isCheckable());
    }

    std::vector<int> seen;
    menu.sigConfirm.connect([&](const Ko::SigVoidData&) { seen.push_back(int(menu.get())); });
    actions[0]->trigger();
    EXPECT_EQ(menu.get(), Ko::RotXYX);
    actions[10]->trigger();
    EXPECT_EQ(menu.get(), Ko::RotZYX);
    // One number per pick: action 0 is XYX, stored as 3, and action 10 is ZYX, stored as 5. The
    // equal lists show that hook and signal each ran once per pick and saw the new order.
    EXPECT_EQ(menu.hooks, (std::vector<int>{3, 5}));
    EXPECT_EQ(seen, (std::vector<int>{3, 5}));

    // set is silent; confirm emits once; clear keeps everything.
    menu.set(Ko::RotYZY);
    Ko::EulerAngle out = Ko::RotXYZ;
    menu.getValue(out);
    EXPECT_EQ(out, Ko::RotYZY);
    // Still the two earlier picks, so set did not emit.
    EXPECT_EQ(seen.size(), 2u);
    menu.confirm();
    EXPECT_EQ(seen, (std::vector<int>{3, 5, 16}));
    // Here clear removes neither the actions nor the order, unlike the combo box's clear, which
    // drops its value.
    menu.clear();
    EXPECT_EQ(menu.actions().size(), 12);
    EXPECT_EQ(menu.get(), Ko::RotYZY);
}

TEST(EulerAngleMenu, Title) {
    KoTest::qtApp();
    Ko::GUI::EulerAngleMenu menu(QStringLiteral("Order"));
    EXPECT_EQ(menu.title(), "Order");
    EXPECT_EQ(menu.actions().size(), 12);
    EXPECT_EQ(menu.parent(), nullptr);
}
