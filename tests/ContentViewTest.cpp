/*
 * Drives the main content view against a model built on fakes and checks the state it derives from
 * it. One part is the section selection, which goes from scene storage to the sidebar and detail
 * view and back. The other is the onboarding sheet with its permission poll, which follow what the
 * model still requires. The tests set up the fakes before starting the model, then build a view
 * and call its appearance and activation handlers by hand, as no real window delivers them.
 */
#include "Views/ContentView.h"
#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Views/HomeView.h"
#include "Views/SidebarPinnedRow.h"
#include "Views/SidebarView.h"

#include <QListWidget>
#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the updater goes before the fixture whose update
// client and workspace it was given. Views are locals of the tests and go before all of them.
struct ContentViewTest : ::testing::Test {
    AppModelFixture fixture;
    InMemoryKeyValueStore sceneStorage;
    std::unique_ptr<AppUpdater> updater;

    AppModel &model() { return fixture.model(); }
    std::unique_ptr<ContentView> makeView()
    {
        // Created on first use and then shared, so a test that builds several views hands each the
        // same updater.
        if (!updater)
            updater = std::make_unique<AppUpdater>(*fixture.appUpdateClient, fixture.workspace, true);
        return std::make_unique<ContentView>(model(), *updater, sceneStorage);
    }
    void withoutSavedKey() { fixture.secrets->items.clear(); }
    void saveKey()
    {
        // Saving takes the key from the draft, so the draft has to be set first.
        model().setApiKeyDraft(QStringLiteral("sk-new"));
        model().saveAPIKey();
    }
};

} // namespace

TEST_F(ContentViewTest, SelectionIsReadAndStoredByName)
{
    fixture.startedModel();
    const struct {
        std::optional<QString> stored;
        AppSection shown;
    } reads[] = {
        {std::nullopt, AppSection::home},
        {QStringLiteral("dictionary"), AppSection::dictionary},
        {QStringLiteral("settings"), AppSection::settings},
        {QStringLiteral("Settings"), AppSection::home},
        {QString(), AppSection::home},
        {QStringLiteral("recent"), AppSection::home},
    };
    // Names match exactly: "settings" opens the settings, while "Settings", an empty string and
    // the unknown "recent" all fall back to home.
    for (const auto &read : reads) {
        // A missing entry and a stored empty string are separate cases, so the first removes the
        // key instead of writing an empty value.
        if (read.stored)
            sceneStorage.setString(QString::fromLatin1(ContentView::selectionKey), *read.stored);
        else
            sceneStorage.remove(QString::fromLatin1(ContentView::selectionKey));
        // A new view for each row, built after the value is stored, shows what is restored from
        // storage alone.
        auto view = makeView();
        EXPECT_EQ(view->selection(), read.shown) << read.stored.value_or("(none)").toStdString();
        EXPECT_EQ(view->sidebar()->pinnedRow()->isSelected(), read.shown == AppSection::settings);
        EXPECT_EQ(qobject_cast<HomeView *>(view->detailView()) != nullptr, read.shown == AppSection::home);
    }

    auto view = makeView();
    view->setSelection(AppSection::settings);
    // The key is spelled out here instead of taken from selectionKey, so changing the constant,
    // which would lose saved selections, fails the test.
    EXPECT_EQ(sceneStorage.stringValue("content.selection"), "settings");
    // Settings is shown by the pinned row outside the list, so the list must not keep a row
    // selected beside it.
    EXPECT_TRUE(view->sidebar()->list()->selectedItems().isEmpty());
    // No selection counts as home: "home" is what gets stored, and the list's first row is
    // selected again.
    view->setSelection(std::nullopt);
    EXPECT_EQ(sceneStorage.stringValue("content.selection"), "home");
    EXPECT_TRUE(view->sidebar()->list()->item(0)->isSelected());

    // The pinned row and the list write through the same binding.
    view->sidebar()->pinnedRow()->click();
    EXPECT_EQ(sceneStorage.stringValue("content.selection"), "settings");
    view->sidebar()->list()->item(1)->setSelected(true);
    EXPECT_EQ(sceneStorage.stringValue("content.selection"), "dictionary");
    // Emptying the list by hand ends the same way as setting no selection.
    view->sidebar()->list()->clearSelection();
    EXPECT_EQ(sceneStorage.stringValue("content.selection"), "home");
}

TEST_F(ContentViewTest, OnboardingIsShownSuppressedAndLiftedWithTheRequirement)
{
    // Has to come before the model starts, so that it starts without a key.
    withoutSavedKey();
    fixture.startedModel();
    ASSERT_TRUE(model().requiresOnboarding());
    auto view = makeView();
    EXPECT_FALSE(view->onboardingPresentation()); // hidden until the window comes on screen

    view->handleAppearance();
    EXPECT_TRUE(view->onboardingPresentation());
    EXPECT_FALSE(view->isPermissionPollRunning()); // a missing key alone does not poll

    // Closed by hand while still required: suppressed through activations.
    view->setOnboardingPresentation(false);
    EXPECT_TRUE(view->hasDismissedOnboarding());
    view->handleDidBecomeActive();
    EXPECT_FALSE(view->onboardingPresentation());

    // The requirement clears: the suppression ends.
    saveKey();
    ASSERT_FALSE(model().requiresOnboarding());
    // Had the dismissal outlived the requirement, the sheet would stay away the next time a key is
    // missing.
    EXPECT_FALSE(view->hasDismissedOnboarding());

    // It returns when the key is cleared again, at the next activation.
    model().clearAPIKey();
    ASSERT_TRUE(model().requiresOnboarding());
    // Losing the key does not open the sheet by itself; the activation below does.
    EXPECT_FALSE(view->onboardingPresentation());
    view->handleDidBecomeActive();
    EXPECT_TRUE(view->onboardingPresentation());

    // Saving the key while the sheet is open closes it without a user action.
    saveKey();
    EXPECT_FALSE(view->onboardingPresentation());
    EXPECT_FALSE(view->hasDismissedOnboarding());

    // Closing it once the requirement is gone leaves nothing suppressed.
    view->setOnboardingPresentation(true);
    // Closing counts as a dismissal only while something is still required, unlike the close by
    // hand further up.
    view->setOnboardingPresentation(false);
    EXPECT_FALSE(view->hasDismissedOnboarding());
}

TEST_F(ContentViewTest, NewContentStartsHiddenAndAccessibilityAloneNeedsNoSheet)
{
    // Missing accessibility trust, with the key and microphone in order, neither opens the sheet
    // nor starts the poll.
    fixture.accessibility->trusted = false;
    fixture.startedModel();
    auto view = makeView();
    view->handleAppearance();
    EXPECT_FALSE(view->onboardingPresentation());
    EXPECT_FALSE(view->isPermissionPollRunning());
}

TEST_F(ContentViewTest, DeniedMicrophonePollsUntilAccessIsGranted)
{
    fixture.microphone->status = MicrophoneAuthorization::Status::denied;
    fixture.startedModel();
    auto view = makeView();
    view->handleAppearance();
    EXPECT_TRUE(view->onboardingPresentation());
    EXPECT_TRUE(view->isPermissionPollRunning());
    // Leaves a dismissal behind, so that the last check shows the grant clearing it.
    view->setOnboardingPresentation(false);

    fixture.microphone->status = MicrophoneAuthorization::Status::authorized;
    // Changing the fake's status alone tells nobody; the refresh carries it to the model, and the
    // view then stops polling.
    model().refreshPermissions(false);
    EXPECT_FALSE(view->isPermissionPollRunning());
    EXPECT_FALSE(view->hasDismissedOnboarding());
}

TEST_F(ContentViewTest, AFailedTriggerInstallationIsRetriedOnActivationAndByThePoll)
{
    // Set before the model starts, because the start already tries to install the trigger and must
    // fail for this test.
    fixture.keyboard.refusesKeyTap = true;
    fixture.startedModel();
    ASSERT_TRUE(model().triggerRegistrationError().has_value());
    auto view = makeView();
    view->handleAppearance(); // the poll's first pass retries at once, and fails again
    EXPECT_TRUE(view->isPermissionPollRunning());
    EXPECT_TRUE(view->onboardingPresentation());

    fixture.keyboard.refusesKeyTap = false;
    // With the tap allowed again, the activation's retry succeeds. That clears the error, and with
    // it the reason for both the poll and the sheet.
    view->handleDidBecomeActive();
    EXPECT_FALSE(model().triggerRegistrationError().has_value());
    EXPECT_FALSE(view->isPermissionPollRunning());
    EXPECT_FALSE(view->onboardingPresentation());
}
