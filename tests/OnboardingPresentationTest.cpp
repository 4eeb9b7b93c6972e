/*
 * Follows the onboarding sheet as ContentView shows, hides and brings it back. Each test prepares
 * the fixture's secrets and permissions, calls showWindow, then acts through clicks, permission
 * changes or activations and looks at whether the sheet is visible. A sheet closed by the user
 * stays away until setup has been complete once, while a sheet closed by finishing setup leaves no
 * such mark.
 */
#include "Services/AppUpdater.h"
#include "Support/AppModelFixture.h"
#include "Views/CapsuleButton.h"
#include "Views/ContentView.h"
#include "Views/OnboardingSheetView.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The onboarding sheet inside the main window's content, closed by the user.
struct OnboardingPresentationTest : ::testing::Test {
    AppModelFixture fixture;
    InMemoryKeyValueStore sceneStorage;
    // Both are pointers because they are built in showWindow, after the test has prepared the
    // fixture. The view is declared last and so destroyed first, before the updater and storage it
    // was given.
    std::unique_ptr<AppUpdater> updater;
    std::unique_ptr<ContentView> view;

    OnboardingSheetView *sheet() const { return qobject_cast<OnboardingSheetView *>(view->onboardingSheet()); }
    bool sheetOnScreen() const { return sheet() && sheet()->isVisible(); }

    void showWindow()
    {
        fixture.startedModel();
        updater = std::make_unique<AppUpdater>(*fixture.appUpdateClient, fixture.workspace, true);
        view = std::make_unique<ContentView>(fixture.model(), *updater, sceneStorage);
        view->resize(1000, 760);
        view->show();
        QCoreApplication::processEvents();
    }

    void setMicrophone(MicrophoneAuthorization::Status status)
    {
        // Changing the fake is not enough; the model takes up the new status when it refreshes.
        fixture.microphone->status = status;
        fixture.model().refreshPermissions(false);
    }
};

TEST_F(OnboardingPresentationTest, SheetClosedWhileSetupIsIncompleteStaysClosedThroughActivationsAndPolls)
{
    // Two things are missing, the key and the microphone. The microphone can then be switched on
    // and off while the missing key keeps setup incomplete.
    fixture.secrets->items.clear();
    fixture.microphone->status = MicrophoneAuthorization::Status::denied;
    showWindow();
    ASSERT_TRUE(sheetOnScreen());
    ASSERT_TRUE(view->isPermissionPollRunning());

    QTest::mouseClick(sheet()->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheetOnScreen());

    view->handleDidBecomeActive();
    view->handleDidBecomeActive();
    EXPECT_FALSE(sheetOnScreen());

    // The poll stops and starts again with a pass at once; still suppressed.
    setMicrophone(MicrophoneAuthorization::Status::authorized);
    EXPECT_FALSE(view->isPermissionPollRunning());
    setMicrophone(MicrophoneAuthorization::Status::denied);
    EXPECT_TRUE(view->isPermissionPollRunning());
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheetOnScreen());

    // Once everything is in order and required again, the sheet is back.
    setMicrophone(MicrophoneAuthorization::Status::authorized);
    fixture.model().setApiKeyDraft(QStringLiteral("sk-new"));
    fixture.model().saveAPIKey();
    // Reaching complete setup is what lifts the suppression; clearing the key then makes
    // onboarding required again.
    ASSERT_FALSE(fixture.model().requiresOnboarding());
    fixture.model().clearAPIKey();
    view->handleDidBecomeActive();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheetOnScreen());
}

TEST_F(OnboardingPresentationTest, SavingTheKeyInTheSheetClosesIt)
{
    fixture.secrets->items.clear();
    // The key must be gone before this call, which starts the model and builds the view.
    showWindow();
    ASSERT_TRUE(sheetOnScreen());
    QTest::keyClicks(sheet()->apiKeyField(), QStringLiteral("sk-new"));
    QTest::mouseClick(sheet()->saveButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(sheetOnScreen());
    EXPECT_FALSE(view->hasDismissedOnboarding());
}

} // namespace
