/*
 * Tests the onboarding sheet as a window: permission rows, key entry, footer, focus, closing and
 * the help sheet on top. A test first adjusts the fakes in the fixture, then calls presentSheet,
 * which creates the model and opens the sheet over a plain parent window. From there it clicks and
 * types like a user and compares the widgets with the state of the model. Tests that need an
 * incomplete setup remove the saved key first, as the fixture starts out with one.
 */
#include "Views/OnboardingSheetView.h"
#include "Support/AppModelFixture.h"
#include "Views/CapsuleButton.h"
#include "Views/InlineNotice.h"
#include "Views/OpenAIKeyHelpSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Tone = StatusPill::Tone;
using Mic = MicrophoneAuthorization::Status;
using Content = PermissionSettingsRow::Content;

class OnboardingSheetViewTest : public ::testing::Test {
protected:
    // Creates the model on the first call and returns the same one afterwards. Settings that must
    // hold from the start therefore belong in the fixture before the first call, which
    // presentSheet also makes.
    AppModel &model()
    {
        if (!built)
            built = &fixture.makeModel();
        return *built;
    }

    // The sheet over a main window, as the main window presents it.
    OnboardingSheetView &presentSheet()
    {
        // The parent is sized and shown first, so that the sheet opens over a visible window.
        window.resize(1000, 760);
        window.show();
        sheet = std::make_unique<OnboardingSheetView>(model(), &window);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
        return *sheet;
    }

    // Call it before presentSheet, so that the sheet opens in its state without a key.
    void withoutSavedKey() { fixture.secrets->items.clear(); }

    // The order of these members matters. They are destroyed from the bottom up, so the sheet goes
    // while its model and parent still exist; if the window went first, it would delete its child
    // and the unique_ptr would delete it a second time.
    QWidget window;
    AppModelFixture fixture;
    AppModel *built = nullptr;
    std::unique_ptr<OnboardingSheetView> sheet;
};

TEST_F(OnboardingSheetViewTest, PermissionRowsFollowTheModel)
{
    // The first three fields are set on the fakes, the last three are the rows expected from them.
    struct Case {
        bool accessibility;
        bool triggerError;
        Mic microphone;
        Content accessibilityRow;
        Content keyboardRow;
        Content microphoneRow;
    };
    // The fields run from title, explanation, pill text and pill tone to button text and a flag.
    // In these rows the flag is true just where the pill says \"Needs attention\".
    const Content accessibilityReady{
        QStringLiteral("Accessibility"),
        QStringLiteral("Granted. Zorvan can insert the finished transcript back into the app you started from."),
        QStringLiteral("Ready"),
        Tone::success,
        QStringLiteral("Open Settings"),
        false};
    // Missing accessibility access is no warning, because recording works without it. This is also
    // the one row whose button asks for access instead of opening settings.
    const Content accessibilityOff{
        QStringLiteral("Accessibility"),
        QStringLiteral("Optional for auto-insert. Recording still works; transcripts stay in Zorvan and are copied."),
        QStringLiteral("Insert off"),
        Tone::active,
        QStringLiteral("Grant Access"),
        false};
    const Content keyboardReady{
        QStringLiteral("Keyboard monitoring"),
        QStringLiteral("Granted. Zorvan can detect Fn and Fn + Space while you work in other apps."),
        QStringLiteral("Ready"),
        Tone::success,
        QStringLiteral("Open Settings"),
        false};
    const Content keyboardMissing{
        QStringLiteral("Keyboard monitoring"),
        QStringLiteral("Required so Zorvan can detect Fn and Fn + Space while you work in other apps."),
        QStringLiteral("Needs attention"),
        Tone::warning,
        QStringLiteral("Open Settings"),
        true};
    const Content microphoneReady{
        QStringLiteral("Microphone"),
        QStringLiteral("Granted. Zorvan can record audio when you hold Fn or press Fn + Space."),
        QStringLiteral("Ready"),
        Tone::success,
        QStringLiteral("Open Settings"),
        false};
    const Content microphoneDenied{
        QStringLiteral("Microphone"),
        QStringLiteral("Enable microphone access in your sound settings before recording dictation."),
        QStringLiteral("Needs attention"),
        Tone::warning,
        QStringLiteral("Open Settings"),
        true};
    // A microphone not asked about yet is not treated as a problem: active tone and no attention
    // flag, unlike the denied row.
    const Content microphoneUnasked{QStringLiteral("Microphone"),
                                    QStringLiteral("Zorvan will check the first time you start recording, or you "
                                                   "can allow it now in your sound settings."),
                                    QStringLiteral("Asked on first record"),
                                    Tone::active,
                                    QStringLiteral("Open Settings"),
                                    false};
    const Case cases[] = {
        // The trigger error comes first: a successful installation is not redone.
        {false, true, Mic::denied, accessibilityOff, keyboardMissing, microphoneDenied},
        {true, false, Mic::authorized, accessibilityReady, keyboardReady, microphoneReady},
        {false, false, Mic::notDetermined, accessibilityOff, keyboardReady, microphoneUnasked},
        {true, false, Mic::restricted, accessibilityReady, keyboardReady, microphoneDenied},
    };
    // Presented once for all cases, so the open sheet has to update its rows in place from one
    // case to the next.
    OnboardingSheetView &view = presentSheet();
    for (const Case &c : cases) {
        fixture.accessibility->trusted = c.accessibility;
        fixture.microphone->status = c.microphone;
        fixture.keyboard.refusesGlobalMonitor = c.triggerError;
        // Two calls for two sources: the refresh picks up accessibility and microphone, while
        // starting the services tries the keyboard monitor again and sets or clears the trigger
        // error.
        model().refreshPermissions(false);
        model().startAppServices();
        // Confirms that the case was really set up before the rows are judged.
        ASSERT_EQ(model().triggerRegistrationError().has_value(), c.triggerError);

        EXPECT_EQ(view.accessibilityRow().content(), c.accessibilityRow);
        EXPECT_EQ(view.keyboardMonitoringRow().content(), c.keyboardRow);
        EXPECT_EQ(view.microphoneRow().content(), c.microphoneRow);
        // The lines above check the content the sheet works out, these the content its row widgets
        // hold, so a row that was not updated is noticed.
        EXPECT_EQ(view.accessibilityRowView()->content(), c.accessibilityRow);
        EXPECT_EQ(view.keyboardMonitoringRowView()->content(), c.keyboardRow);
        EXPECT_EQ(view.microphoneRowView()->content(), c.microphoneRow);
    }
}

TEST_F(OnboardingSheetViewTest, PermissionButtonsAskForAccessibilityOrOpenTheirPane)
{
    fixture.accessibility->trusted = false;
    fixture.microphone->status = Mic::denied;
    OnboardingSheetView &view = presentSheet();

    // Makes the fake grant access once it is asked with a prompt. The first click therefore
    // prompts and opens no settings page.
    fixture.accessibility->trustedAfterPrompt = true;
    QTest::mouseClick(view.accessibilityRowView()->button(), Qt::LeftButton);
    EXPECT_EQ(fixture.accessibility->trustQueries.last(), true);
    EXPECT_TRUE(fixture.workspace->openedURLs.isEmpty());

    // Access is granted by now, so the same button opens the accessibility pane instead of
    // prompting again. With the two other rows that makes three opened pages.
    QTest::mouseClick(view.accessibilityRowView()->button(), Qt::LeftButton);
    QTest::mouseClick(view.keyboardMonitoringRowView()->button(), Qt::LeftButton);
    QTest::mouseClick(view.microphoneRowView()->button(), Qt::LeftButton);
    QStringList anchors;
    for (const QUrl &url : fixture.workspace->openedURLs)
        anchors.append(url.query());
    EXPECT_EQ(anchors, (QStringList{QStringLiteral("Privacy_Accessibility"), QStringLiteral("Privacy_ListenEvent"),
                                    QStringLiteral("Privacy_Microphone")}));
    // Even with access denied, the microphone button goes to the settings and never triggers a
    // request.
    EXPECT_EQ(fixture.microphone->requestCount, 0);
}

TEST_F(OnboardingSheetViewTest, FooterShowsTheErrorFirstThenTheReminderThenNothing)
{
    const QString reminder = QStringLiteral("You can close this for now. If setup is still incomplete, Zorvan will "
                                            "show this again the next time you open the app.");
    withoutSavedKey();
    fixture.secrets->addStatus = -25308; // the keyring refuses the save
    OnboardingSheetView &view = presentSheet();
    EXPECT_EQ(view.footerText(), reminder);
    EXPECT_TRUE(view.footerNotice()->isVisible());

    model().setApiKeyDraft(QStringLiteral("sk-new"));
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(model().errorMessage().has_value());
    // Setup is still incomplete at this point, so the reminder would apply as well; the error
    // takes its place.
    EXPECT_EQ(view.footerText(), model().errorMessage());
    EXPECT_EQ(view.footerNotice()->text(), *model().errorMessage());
    EXPECT_EQ(view.apiKeyPill()->text(), QStringLiteral("Needs attention"));
    EXPECT_TRUE(view.apiKeyEntry()->isVisible());

    // Lets the next save through. The draft outlived the failed attempt, so clicking Save again is
    // enough, without typing the key once more.
    fixture.secrets->addStatus.reset();
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(model().hasStoredAPIKey());
    ASSERT_FALSE(model().requiresOnboarding());
    // No error and nothing left to set up: there is no text, and the notice disappears instead of
    // staying empty.
    EXPECT_EQ(view.footerText(), std::nullopt);
    EXPECT_FALSE(view.footerNotice()->isVisible());
}

TEST_F(OnboardingSheetViewTest, KeyRowFocusesTheFieldUntilAKeyIsSaved)
{
    withoutSavedKey();
    OnboardingSheetView &view = presentSheet();
    // Without a saved key the sheet opens with the cursor in the key field, ready for typing.
    EXPECT_EQ(view.focusedField(), OnboardingSheetView::Field::apiKey);
    EXPECT_EQ(view.apiKeyPill()->text(), QStringLiteral("Needs attention"));
    EXPECT_EQ(view.apiKeyPill()->tone(), Tone::warning);
    EXPECT_FALSE(view.saveButton()->isEnabled());

    // Spaces only: Save stays off; Return neither saves nor closes the sheet.
    QTest::keyClicks(view.apiKeyField(), QStringLiteral("   "));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    QTest::keyClick(view.apiKeyField(), Qt::Key_Return);
    EXPECT_TRUE(view.isVisible());
    EXPECT_FALSE(model().hasStoredAPIKey());

    // Typed after the three spaces, so the field now holds them and the key. Return still does not
    // save, although there is something to save; only the button does.
    QTest::keyClicks(view.apiKeyField(), QStringLiteral("sk-new"));
    QTest::keyClick(view.apiKeyField(), Qt::Key_Return);
    EXPECT_FALSE(model().hasStoredAPIKey());
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(model().hasStoredAPIKey());
    EXPECT_EQ(view.apiKeyPill()->text(), QStringLiteral("Saved"));
    EXPECT_EQ(view.apiKeyPill()->tone(), Tone::success);
    // Once the key is stored, the entry gives way to a text about replacing it later.
    EXPECT_FALSE(view.apiKeyEntry()->isVisible());
    EXPECT_TRUE(view.apiKeyReplaceLaterText()->isVisible());
    // Focus leaves with the field; it does not land on a permission button.
    EXPECT_EQ(view.focusWidget(), nullptr);
}

TEST_F(OnboardingSheetViewTest, FooterNoticeIsInsetLikeTheCardRows)
{
    withoutSavedKey();
    OnboardingSheetView &view = presentSheet();
    ASSERT_TRUE(view.footerNotice()->isVisible());
    // The symbol is recognised by its pixmap, since a label that shows text has none.
    QLabel *symbol = nullptr;
    for (QLabel *label : view.footerNotice()->findChildren<QLabel *>())
        if (!label->pixmap().isNull())
            symbol = label;
    ASSERT_NE(symbol, nullptr);
    // The title is found by its wording among the labels of the row.
    QLabel *rowTitle = nullptr;
    for (QLabel *label : view.accessibilityRowView()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Accessibility"))
            rowTitle = label;
    ASSERT_NE(rowTitle, nullptr);
    // The two labels sit in different parents, so their corners are mapped to the sheet before the
    // left edges are compared.
    EXPECT_EQ(symbol->mapTo(&view, QPoint()).x(), rowTitle->mapTo(&view, QPoint()).x());
}

TEST_F(OnboardingSheetViewTest, NothingIsFocusedWhenAKeyIsStored)
{
    // Setup is incomplete here as well, but through the microphone. With a key stored there is no
    // field to fill in, so nothing takes the focus.
    fixture.microphone->status = Mic::denied;
    OnboardingSheetView &view = presentSheet();
    EXPECT_EQ(view.focusedField(), std::nullopt);
    EXPECT_FALSE(view.apiKeyEntry()->isVisible());
}

TEST_F(OnboardingSheetViewTest, ClosingByHandIsReportedAndClosingForTheUserIsNot)
{
    withoutSavedKey();
    OnboardingSheetView &view = presentSheet();
    // Counts the signal over three rounds of closing; the sheet is opened again between them.
    QSignalSpy closedByUser(&view, &OnboardingSheetView::closedByUser);
    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(closedByUser.count(), 1);

    view.open();
    // Escape counts as closing by hand just like the button, which brings the count to 2.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(closedByUser.count(), 2);

    view.open();
    // The way the sheet is closed on the user's behalf: it hides, and the count stays at 2.
    view.accept();
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(closedByUser.count(), 2);
}

TEST_F(OnboardingSheetViewTest, HelpSheetStacksOnTopAndReturnsToTheSheetUnchanged)
{
    withoutSavedKey();
    OnboardingSheetView &view = presentSheet();
    // Leaves a key half typed, to see whether it survives the help sheet.
    QTest::keyClicks(view.apiKeyField(), QStringLiteral("sk-half"));
    QSignalSpy closedByUser(&view, &OnboardingSheetView::closedByUser);

    QTest::mouseClick(view.apiKeyHelpButton(), Qt::LeftButton);
    ASSERT_TRUE(view.showsOpenAIKeyHelp());
    OpenAIKeyHelpSheet *help = view.openAIKeyHelpSheet();
    EXPECT_EQ(help->parentWidget(), &view);
    // Window modality blocks the onboarding sheet below and the windows it belongs to, so the help
    // has to be closed before typing can go on.
    EXPECT_EQ(help->windowModality(), Qt::WindowModal);

    QTest::mouseClick(help->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(view.showsOpenAIKeyHelp());
    EXPECT_TRUE(view.isVisible());
    // Closing the help must not pass for closing the onboarding sheet.
    EXPECT_EQ(closedByUser.count(), 0);
    EXPECT_EQ(view.apiKeyField()->text(), QStringLiteral("sk-half"));
    // Still enabled, because the draft came through intact.
    EXPECT_TRUE(view.saveButton()->isEnabled());
}

} // namespace
