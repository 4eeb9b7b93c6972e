/*
 * Builds a real MainWindow on a started model and checks its minimum content size, its menu items
 * and its title. The title follows the page selected in the content view, whether that page comes
 * from scene storage or from a later change.
 */
#include "App/MainWindow.h"
#include "Services/AppUpdater.h"
#include "Support/AppModelFixture.h"
#include "Support/InMemoryKeyValueStore.h"
#include "Views/ContentView.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

TEST(MainWindowTest, ContentKeepsItsMinimumSizeAndTheMenusOfferNoNewItem)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    AppUpdater updater(*fixture.appUpdateClient, fixture.workspace, true);
    InMemoryKeyValueStore sceneStorage;
    // Deleted by hand at the end, while the model, updater and scene storage it was given still
    // exist.
    auto *window = new MainWindow(model, updater, sceneStorage, [] {});
    window->show();
    // Asks for less than the content's 760 by 540 minimum; processing events lets the layout
    // settle before it is measured.
    window->resize(300, 200);
    QCoreApplication::processEvents();
    // The menu bar lies inside the window here, so the window is taller than the content's minimum.
    EXPECT_GE(window->contentView()->width(), 760);
    EXPECT_GE(window->contentView()->height(), 540);

    QStringList items;
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *action : menu->menu()->actions())
            if (!action->isSeparator())
                items << action->text();
    EXPECT_EQ(items.mid(0, 2), (QStringList{"About Zorvan", "Check for Updates..."}));
    EXPECT_FALSE(items.contains(QStringLiteral("New")));
    delete window;
}

TEST(MainWindowTest, TheWindowIsTitledByItsPageAfterTheApplicationsName)
{
    AppModelFixture fixture;
    AppModel &model = fixture.startedModel();
    AppUpdater updater(*fixture.appUpdateClient, fixture.workspace, true);
    InMemoryKeyValueStore sceneStorage;
    // Stored before the window is built, so the first title already belongs to the restored page.
    sceneStorage.setString(ContentView::selectionKey, QStringLiteral("settings"));
    MainWindow window(model, updater, sceneStorage, [] {});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Settings \u2014 Zorvan"));
    window.contentView()->setSelection(AppSection::dictionary);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Dictionary \u2014 Zorvan"));
    // Home's page title is the application's name itself.
    window.contentView()->setSelection(AppSection::home);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zorvan"));
}
