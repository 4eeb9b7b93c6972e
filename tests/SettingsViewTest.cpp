/*
 * Drives a real SettingsView over a model whose platform services are test doubles, and checks
 * both directions: clicks and typed keys must reach the model, and changes in the model must show
 * in the page. The fixture class builds the model on first use, so a test sets up the doubles
 * first and then calls showPage(), which creates the page over that one model. Effects outside the
 * window, such as opened URLs and permission prompts, are read back from the doubles.
 */
#include "Views/SettingsView.h"
#include "Models/TranslationLanguageCatalog.h"
#include "Support/AppModelFixture.h"
#include "Support/WaitUntil.h"
#include "Views/CapsuleButton.h"
#include "Views/DetailPage.h"
#include "Views/InlineNotice.h"
#include "Views/OpenAIKeyHelpSheet.h"
#include "Views/ToggleSettingsRow.h"
#include "Views/ToggleSwitch.h"
#include "Views/TranscriptionModeOptionButtonStyle.h"
#include "Views/TranscriptionModeSettingsRow.h"
#include "Views/TranslationSettingsRow.h"
#include "Views/ZorvanPromptEditor.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Tone = StatusPill::Tone;
using Mic = MicrophoneAuthorization::Status;
using Content = PermissionSettingsRow::Content;

class SettingsViewTest : public ::testing::Test {
protected:
    // Builds the model on the first call and returns the same one afterwards. What the doubles
    // should report from the start has to be set before that call, and showPage() and
    // failTriggerInstallation() count as one, since both go through here.
    AppModel &model()
    {
        if (!built)
            built = &fixture.makeModel();
        return *built;
    }

    SettingsView &showPage()
    {
        // A second call would replace the page and delete the old one, so references taken from it
        // would no longer hold. The model stays the same.
        page = std::make_unique<SettingsView>(model());
        page->resize(900, 1800); // everything on screen, so clicks land
        page->show();
        return *page;
    }

    // Works on the stored items, not on the model, so it belongs before the first model() call.
    void withoutSavedKey() { fixture.secrets->items.clear(); }

    void failTriggerInstallation()
    {
        // The refusal has to be in place before the services start, because the installation is
        // tried then. The assertion makes sure that the error really arose, but as it stands in a
        // helper, a failure returns from the helper only and the test goes on.
        fixture.keyboard.refusesGlobalMonitor = true;
        model().startAppServices();
        ASSERT_TRUE(model().triggerRegistrationError().has_value());
    }

    QString lastOpenedAnchor() const
    {
        // The anchor is the part of the URL after the question mark. With nothing opened the
        // result is an empty string, which matches none of the expected anchors and avoids calling
        // last() on an empty list.
        return fixture.workspace->openedURLs.isEmpty() ? QString() : fixture.workspace->openedURLs.last().query();
    }

    // The order matters: members are destroyed from the last to the first, so the page goes before
    // the fixture that owns the model it shows.
    AppModelFixture fixture;
    AppModel *built = nullptr;
    std::unique_ptr<SettingsView> page;
};

TEST_F(SettingsViewTest, SaveIsEnabledOnlyForADraftWithText)
{
    withoutSavedKey();
    SettingsView &view = showPage();
    // Typing below needs the entry form on screen, and the form is shown only while no key is
    // saved.
    ASSERT_TRUE(view.apiKeyEntryForm()->isVisible());
    EXPECT_EQ(view.apiKeyField()->echoMode(), QLineEdit::Password);

    QTest::keyClicks(view.apiKeyField(), QStringLiteral("sk-typed"));
    EXPECT_EQ(model().apiKeyDraft(), QStringLiteral("sk-typed"));
    EXPECT_TRUE(view.saveButton()->isEnabled());

    // A draft of spaces, tabs or line breaks counts as empty. In the last case the spaces around
    // the key do not matter for the button.
    const std::pair<QString, bool> drafts[] = {{QString(), false},
                                               {QStringLiteral("   "), false},
                                               {QStringLiteral("\n\t \n"), false},
                                               {QStringLiteral(" sk-a "), true}};
    for (const auto &[draft, enabled] : drafts) {
        model().setApiKeyDraft(draft);
        // The field shows the draft exactly as it was set, with its whitespace, so only the
        // button's state depends on trimming.
        EXPECT_EQ(view.apiKeyField()->text(), draft);
        EXPECT_EQ(view.saveButton()->isEnabled(), enabled) << draft.toStdString();
    }
}

TEST_F(SettingsViewTest, TheKeyBlockSwitchesBetweenEntryFormAndSavedRow)
{
    withoutSavedKey();
    SettingsView &view = showPage();

    // Return in the field saves nothing.
    QTest::keyClicks(view.apiKeyField(), QStringLiteral("sk-new-key"));
    // The draft is not empty and Save is enabled at this point, so it is the Return key itself
    // that must have no effect.
    QTest::keyClick(view.apiKeyField(), Qt::Key_Return);
    EXPECT_FALSE(model().hasStoredAPIKey());

    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(model().hasStoredAPIKey());
    EXPECT_FALSE(view.apiKeyEntryForm()->isVisible());
    EXPECT_TRUE(view.apiKeySavedRow()->isVisible());

    // The saved row with its clear button is on screen only now, after the save, so this step
    // depends on the click before it.
    QTest::mouseClick(view.clearSavedKeyButton(), Qt::LeftButton);
    EXPECT_FALSE(model().hasStoredAPIKey());
    EXPECT_TRUE(view.apiKeyEntryForm()->isVisible());
    // The form comes back empty: the key typed earlier must not turn up again as a draft, and with
    // no draft Save is disabled.
    EXPECT_EQ(view.apiKeyField()->text(), QString());
    EXPECT_FALSE(view.saveButton()->isEnabled());
}

// A keyboard user saves the key with Space on Save, and clears it with Space
// on Clear Saved Key: the pressed button goes away, and the focus must not
// pass on to a control that the next Space would press.
TEST_F(SettingsViewTest, SavingOrClearingTheKeyLeavesTheFocusOnThePage)
{
    withoutSavedKey();
    SettingsView &view = showPage();
    // Focus is only given out within the active window, so without this the focusWidget() checks
    // below would have nothing to look at.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Remembered as a witness: if the focus moved on to the switch for the menu bar icon, the
    // extra Space below would flip this value.
    const bool menuBarIcon = model().showMenuBarIcon();

    QTest::keyClicks(view.apiKeyField(), QStringLiteral("sk-new-key"));
    // keyClick sends the key straight to the button whether or not it has the focus. The focus has
    // to be put there first, because the test is about what happens to it when the button is
    // hidden.
    view.saveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.saveButton(), Qt::Key_Space);
    ASSERT_TRUE(model().hasStoredAPIKey());
    EXPECT_EQ(QApplication::focusWidget(), view.page());
    // Sent to whatever has the focus now. On the page itself the key presses no control, so the
    // setting stays as it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(model().showMenuBarIcon(), menuBarIcon);

    view.clearSavedKeyButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.clearSavedKeyButton(), Qt::Key_Space);
    ASSERT_FALSE(model().hasStoredAPIKey());
    EXPECT_EQ(QApplication::focusWidget(), view.page());
}

TEST_F(SettingsViewTest, PermissionRowsFollowTheModel)
{
    // The first three fields are the state given to the doubles, the last three the rows expected
    // for it.
    struct Case {
        bool accessibility;
        bool triggerError;
        Mic microphone;
        Content accessibilityRow;
        Content keyboardRow;
        Content microphoneRow;
    };
    const Content accessibilityReady{
        QStringLiteral("Accessibility"), QStringLiteral("Zorvan can type finished text back into the active app."),
        QStringLiteral("Ready"),         Tone::success,
        QStringLiteral("Open Settings"), false};
    // Missing accessibility is not treated as a fault: the tone is active and the last field
    // false, whereas a missing keyboard monitor or a denied microphone gives a warning and true.
    const Content accessibilityOff{
        QStringLiteral("Accessibility"),
        QStringLiteral("Optional for auto-insert. Recording still works; transcripts stay in Zorvan and are copied."),
        QStringLiteral("Insert off"),
        Tone::active,
        QStringLiteral("Grant Access"),
        false};
    const Content keyboardReady{QStringLiteral("Keyboard monitoring"),
                                QStringLiteral("Ready for Fn and Fn + Space shortcuts."),
                                QStringLiteral("Ready"),
                                Tone::success,
                                QStringLiteral("Open Settings"),
                                false};
    const Content keyboardMissing{QStringLiteral("Keyboard monitoring"),
                                  QStringLiteral("Required so Zorvan can start and stop dictation from other apps."),
                                  QStringLiteral("Needs attention"),
                                  Tone::warning,
                                  QStringLiteral("Grant Access"),
                                  true};
    const Content microphoneReady{
        QStringLiteral("Microphone"),    QStringLiteral("Ready to record when you hold Fn or press Fn + Space."),
        QStringLiteral("Ready"),         Tone::success,
        QStringLiteral("Open Settings"), false};
    const Content microphoneDenied{
        QStringLiteral("Microphone"),      QStringLiteral("Enable microphone access in your sound settings."),
        QStringLiteral("Needs attention"), Tone::warning,
        QStringLiteral("Open Settings"),   true};
    // A microphone that was never asked for is no fault either, so it gets the active tone like
    // accessibility above, but keeps the Open Settings button.
    const Content microphoneUnasked{
        QStringLiteral("Microphone"),      QStringLiteral("Zorvan will check the first time you record."),
        QStringLiteral("Asked on record"), Tone::active,
        QStringLiteral("Open Settings"),   false};
    // Each microphone status appears once, and denied and restricted must give the same row.
    // Accessibility and the trigger error vary apart from each other, so a row that looked at the
    // wrong state would be found.
    const Case cases[] = {
        // The trigger error comes first: a successful installation is not redone.
        {false, true, Mic::denied, accessibilityOff, keyboardMissing, microphoneDenied},
        {true, false, Mic::authorized, accessibilityReady, keyboardReady, microphoneReady},
        {true, false, Mic::notDetermined, accessibilityReady, keyboardReady, microphoneUnasked},
        {false, false, Mic::restricted, accessibilityOff, keyboardReady, microphoneDenied},
    };
    // One page serves all cases, so the rows have to change with the model while they are on
    // screen, not only when they are built.
    SettingsView &view = showPage();
    for (const Case &c : cases) {
        fixture.accessibility->trusted = c.accessibility;
        fixture.microphone->status = c.microphone;
        fixture.keyboard.refusesGlobalMonitor = c.triggerError;
        // Changing a double does not reach the page by itself. The refresh makes the model read
        // the permissions again, and starting the services tries the trigger installation again,
        // which also clears an earlier error when it succeeds.
        model().refreshPermissions(false);
        model().startAppServices();
        // Confirms that the wanted state was reached before the rows are compared with it. A wrong
        // state here would make the later failures misleading.
        ASSERT_EQ(model().triggerRegistrationError().has_value(), c.triggerError);

        EXPECT_EQ(view.accessibilityRow()->content(), c.accessibilityRow);
        EXPECT_EQ(view.keyboardMonitoringRow()->content(), c.keyboardRow);
        EXPECT_EQ(view.microphoneRow()->content(), c.microphoneRow);
        // The drawn pill and button follow the row's fields.
        EXPECT_EQ(view.microphoneRow()->pill()->tone(), c.microphoneRow.tone);
        EXPECT_EQ(view.microphoneRow()->button()->text(), c.microphoneRow.buttonTitle);
        EXPECT_EQ(view.triggerRegistrationNotice()->isVisible(), c.triggerError);
    }
}

TEST_F(SettingsViewTest, PermissionButtonsAskForAccessibilityOrOpenTheirPane)
{
    fixture.accessibility->trusted = false;
    fixture.microphone->status = Mic::denied;
    // Also builds the model, so the two permissions above must be set before it.
    failTriggerInstallation();
    SettingsView &view = showPage();

    // Not trusted: the press prompts and opens nothing.
    fixture.accessibility->trustedAfterPrompt = true;
    QTest::mouseClick(view.accessibilityRow()->button(), Qt::LeftButton);
    // The double keeps the prompt flag of each trust query, so a last entry of true means that
    // this press asked the user.
    EXPECT_EQ(fixture.accessibility->trustQueries.last(), true);
    EXPECT_TRUE(fixture.workspace->openedURLs.isEmpty());
    // The double turned trusted with the prompt, and the row has to follow at once, because the
    // next press relies on the new state.
    EXPECT_EQ(view.accessibilityRow()->content().buttonTitle, QStringLiteral("Open Settings"));

    // Now trusted: the same button opens the pane without prompting.
    const qsizetype prompts = fixture.accessibility->trustQueries.count(true);
    QTest::mouseClick(view.accessibilityRow()->button(), Qt::LeftButton);
    EXPECT_EQ(lastOpenedAnchor(), QStringLiteral("Privacy_Accessibility"));
    // Compares the number of prompting queries instead of the last entry, since queries without a
    // prompt are allowed here.
    EXPECT_EQ(fixture.accessibility->trustQueries.count(true), prompts);

    QTest::mouseClick(view.keyboardMonitoringRow()->button(), Qt::LeftButton);
    EXPECT_EQ(lastOpenedAnchor(), QStringLiteral("Privacy_ListenEvent"));
    QTest::mouseClick(view.microphoneRow()->button(), Qt::LeftButton);
    EXPECT_EQ(lastOpenedAnchor(), QStringLiteral("Privacy_Microphone"));
    // With access already denied the button leads to the settings pane and does not request the
    // microphone again.
    EXPECT_EQ(fixture.microphone->requestCount, 0);
}

TEST_F(SettingsViewTest, TriggerErrorShowsAsANoticeWithItsOwnText)
{
    // The page is shown before the failure, so the notice has to appear in a page that is already
    // open.
    SettingsView &view = showPage();
    EXPECT_FALSE(view.triggerRegistrationNotice()->isVisible());
    failTriggerInstallation();
    EXPECT_TRUE(view.triggerRegistrationNotice()->isVisible());
    EXPECT_EQ(view.triggerRegistrationNotice()->text(), *model().triggerRegistrationError());
}

TEST_F(SettingsViewTest, SwitchesAndEditorAreBoundToTheSettings)
{
    SettingsView &view = showPage();
    // The click below flips the switch, so the test depends on cleanup being off at the start. If
    // it were on, the click would turn it off.
    ASSERT_FALSE(model().shouldPolishTranscript());
    EXPECT_FALSE(view.cleanUpDetails()->isVisible());

    view.cleanUpRow()->toggle()->click();
    EXPECT_TRUE(model().shouldPolishTranscript());
    ASSERT_TRUE(view.cleanUpDetails()->isVisible());
    EXPECT_TRUE(view.promptEditor()->isPlaceholderShown());

    view.promptEditor()->editor()->setFocus();
    // Two spaces alone still count as an empty prompt for the placeholder, although they are kept:
    // the text typed after them is stored as "  Be brief." with the spaces in front.
    QTest::keyClicks(view.promptEditor()->editor(), QStringLiteral("  "));
    EXPECT_TRUE(view.promptEditor()->isPlaceholderShown());
    QTest::keyClicks(view.promptEditor()->editor(), QStringLiteral("Be brief."));
    EXPECT_EQ(model().polishPrompt(), QStringLiteral("  Be brief."));
    EXPECT_FALSE(view.promptEditor()->isPlaceholderShown());

    // Off hides the editor but keeps the prompt.
    view.cleanUpRow()->toggle()->click();
    EXPECT_FALSE(view.cleanUpDetails()->isVisible());
    EXPECT_EQ(model().polishPrompt(), QStringLiteral("  Be brief."));

    // A click inverts the setting, so the expected values also show the defaults: the menu bar
    // icon starts off and automatic copying starts on.
    view.menuBarIconRow()->toggle()->click();
    EXPECT_TRUE(model().showMenuBarIcon());
    view.autoCopyRow()->toggle()->click();
    EXPECT_FALSE(model().autoCopyTranscript());
    // The other direction: the value is changed in the model and the switch has to follow.
    model().setAutoCopyTranscript(true);
    EXPECT_TRUE(view.autoCopyRow()->isOn());
}

TEST_F(SettingsViewTest, TranslationMenuStartsWithTheOriginalLanguage)
{
    SettingsView &view = showPage();
    QComboBox *menu = view.translationRow()->picker();
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Original language"));
    // An empty code stands for no translation. It is stored as the data of the first entry, and
    // the catalog's languages come after it.
    EXPECT_EQ(menu->itemData(0).toString(), QString());
    EXPECT_EQ(menu->count(), 1 + TranslationLanguageCatalog::all().size());

    const int german = menu->findData(QStringLiteral("de"));
    // findData gives -1 for an unknown code, and 0 is the entry for the original language, so a
    // real language must be above 0.
    ASSERT_GT(german, 0);
    // Emits the signal that the combo box sends when the user picks an entry, so the popup need
    // not be opened. Setting the index from code would not send it.
    menu->activated(german);
    EXPECT_EQ(model().translationLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(view.translationRow()->detail(), model().translationLanguageSummary());

    // Going back to the first entry must store the empty code again, not leave the last language
    // in place.
    menu->activated(0);
    EXPECT_EQ(model().translationLanguageCode(), QString());
    EXPECT_EQ(view.translationRow()->detail(), model().translationLanguageSummary());
}

TEST_F(SettingsViewTest, PriorityButtonsWriteTheirModeAndShowTheSelection)
{
    SettingsView &view = showPage();
    TranscriptionModeSettingsRow *row = view.transcriptionModeRow();
    EXPECT_EQ(row->button(TranscriptionMode::fast)->toolTip(), QStringLiteral("Speed uses gpt-4o-mini-transcribe."));
    EXPECT_EQ(row->button(TranscriptionMode::moreAccurate)->toolTip(),
              QStringLiteral("Quality uses gpt-4o-transcribe."));
    // Speed is the selection a new model starts with, so the click on Quality below is a real
    // change.
    EXPECT_TRUE(row->buttonStyle(TranscriptionMode::fast)->isSelected());

    QTest::mouseClick(row->button(TranscriptionMode::moreAccurate), Qt::LeftButton);
    EXPECT_EQ(model().transcriptionMode(), TranscriptionMode::moreAccurate);
    EXPECT_TRUE(row->buttonStyle(TranscriptionMode::moreAccurate)->isSelected());
    // The two options exclude each other: selecting one has to clear the mark on the other.
    EXPECT_FALSE(row->buttonStyle(TranscriptionMode::fast)->isSelected());

    // Held down the option dims; pressing the selected one keeps the selection.
    // The fade's clock runs behind the wall clock in slow builds, so wait for it instead of a fixed time.
    QTest::mousePress(row->button(TranscriptionMode::moreAccurate), Qt::LeftButton);
    // Accepts an opacity within 0.01 of the pressed value, because the fade reaches it step by
    // step in floating-point numbers.
    EXPECT_TRUE(waitUntil([&] {
        return qAbs(row->buttonStyle(TranscriptionMode::moreAccurate)->opacity() -
                    TranscriptionModeOptionButtonStyle::pressedOpacity) < 0.01;
    }));
    // The release completes a click on the option that is already selected. It must not switch the
    // option off, since one mode has to stay selected.
    QTest::mouseRelease(row->button(TranscriptionMode::moreAccurate), Qt::LeftButton);
    EXPECT_EQ(model().transcriptionMode(), TranscriptionMode::moreAccurate);
}

TEST_F(SettingsViewTest, HelpSheetOpensOverThePageAndCanBeOpenedAgain)
{
    withoutSavedKey();
    SettingsView &view = showPage();
    // The second round starts from a sheet that was closed with Done, so it fails if closing
    // leaves the page unable to show the sheet again.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(view.apiKeyHelpButton(), Qt::LeftButton);
        ASSERT_TRUE(view.showsOpenAIKeyHelp());
        ASSERT_TRUE(view.openAIKeyHelpSheet()->isVisible());
        QTest::mouseClick(view.openAIKeyHelpSheet()->doneButton(), Qt::LeftButton);
        EXPECT_FALSE(view.showsOpenAIKeyHelp());
        // Done closes the sheet only. The page beneath it has to stay open, or the next round
        // could not press the help button.
        EXPECT_TRUE(view.isVisible());
    }
}

} // namespace
