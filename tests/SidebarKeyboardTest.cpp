#include "Services/AppUpdater.h"
#include "Support/AppModelFixture.h"
#include "Views/ContentView.h"
#include "Views/SidebarPinnedRow.h"
#include "Views/SidebarView.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The sidebar in a shown, active main window, driven by the keyboard alone.
struct SidebarKeyboardTest : ::testing::Test {
    AppModelFixture fixture;
    InMemoryKeyValueStore sceneStorage;
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<ContentView> view;

    void SetUp() override
    {
        fixture.startedModel();
        updater = std::make_unique<AppUpdater>(*fixture.appUpdateClient, fixture.workspace, true);
        view = std::make_unique<ContentView>(fixture.model(), *updater, sceneStorage);
        view->resize(980, 700);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    SidebarView *sidebar() const { return view->sidebar(); }
    QWidget *focused() const { return QApplication::focusWidget(); }
    void press(Qt::Key key) { QTest::keyClick(focused() ? focused() : view.get(), key); }
    QString stored() const { return sceneStorage.stringValue(ContentView::selectionKey).value_or(QStringLiteral("")); }

    // Reaches a widget by Tab from the start of the window's focus chain.
    bool tabTo(QWidget *target)
    {
        view->setFocus();
        for (int step = 0; step < 40 && focused() != target; ++step)
            press(Qt::Key_Tab);
        return focused() == target;
    }
};

} // namespace

TEST_F(SidebarKeyboardTest, TabAndTheArrowKeysReachEverySection)
{
    ASSERT_TRUE(tabTo(sidebar()->list()));
    EXPECT_EQ(view->selection(), AppSection::home);

    press(Qt::Key_Down);
    EXPECT_EQ(stored(), "dictionary");
    EXPECT_EQ(focused(), sidebar()->list());

    // Past the last list row the arrow goes on to the pinned row, which is chosen with Space or Return.
    press(Qt::Key_Down);
    EXPECT_EQ(focused(), sidebar()->pinnedRow());
    EXPECT_EQ(stored(), "dictionary");
    press(Qt::Key_Space);
    EXPECT_EQ(stored(), "settings");
    EXPECT_TRUE(sidebar()->pinnedRow()->isSelected());
    sceneStorage.setString(ContentView::selectionKey, QStringLiteral("home"));
    press(Qt::Key_Return);
    EXPECT_EQ(stored(), "settings");

    // And back up from Settings into the list.
    press(Qt::Key_Up);
    EXPECT_EQ(focused(), sidebar()->list());
    EXPECT_EQ(stored(), "dictionary");
    press(Qt::Key_Up);
    EXPECT_EQ(stored(), "home");

    // Tab runs from the list to the pinned row, and Shift+Tab back.
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), sidebar()->pinnedRow());
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), sidebar()->list());
}

TEST_F(SidebarKeyboardTest, FocusedRowsDrawAFocusRingAndClicksTakeNoFocus)
{
    const auto drawn = [](QWidget *widget) { return widget->grab().toImage(); };
    QWidget *rows[] = {sidebar()->list(), sidebar()->pinnedRow()};
    for (QWidget *row : rows) {
        view->setFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = drawn(row);
        ASSERT_TRUE(tabTo(row));
        QCoreApplication::processEvents();
        EXPECT_NE(drawn(row), unfocused) << row->metaObject()->className() << " shows no focus";
    }

    // A click chooses the row without moving the focus away from the page.
    view->setFocus();
    QTest::mouseClick(sidebar()->pinnedRow(), Qt::LeftButton);
    EXPECT_EQ(stored(), "settings");
    EXPECT_NE(focused(), sidebar()->pinnedRow());
}
