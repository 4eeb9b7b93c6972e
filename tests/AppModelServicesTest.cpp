/*
 * Tests the parts of AppModel that touch outside services: starting the keyboard trigger,
 * reporting permissions, and finding, saving and clearing the API key. The fixture supplies fakes
 * for the keyboard, microphone, accessibility, secret store, defaults and HTTP transport, and the
 * tests set these up before the model reads them. Most checks look at the status message, since
 * several problems compete for that one text. makeModel() gives a model whose services have not
 * been started, while startedModel() gives one on which a start has been tried, even if it failed.
 */
#include "Support/AppModelFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString keyNeeded =
    QStringLiteral("Save your OpenAI API key, then focus a text field and hold Fn or press Fn + Space.");
const QString triggerBroken = QStringLiteral(
    "Fn shortcut detection isn't available right now. Fix keyboard input monitoring and relaunch the app.");
const QString microphoneDenied =
    QStringLiteral("Enable microphone access in your sound settings, then try Fn or Fn + Space again.");
const QString readyWithoutAccessibility = QStringLiteral(
    "Ready to record. Auto-insert is off until Accessibility is available, so transcripts will be copied instead.");
const QString keyTapMissing =
    QStringLiteral("Zorvan needs keyboard monitoring permission to capture Space for Fn + Space. Give your user access "
                   "to the keyboard devices and to uinput, then reopen Zorvan.");

TEST(AppModelServicesTest, DefaultStatusAndOnboarding)
{
    using Status = MicrophoneAuthorization::Status;
    // One row describes the state of the fakes at start and the status and onboarding flag that
    // must follow from it.
    struct Case {
        const char *name;
        bool hasKey;
        bool triggerFails;
        Status microphone;
        bool accessibility;
        QString status;
        bool onboarding;
    };
    // The rows pin down which problem is shown first. The first row lacks a key and also has a
    // failing trigger and a denied microphone, yet reports the key; the second has a key and
    // reports the trigger ahead of the microphone. A microphone that was not asked about yet, or
    // missing accessibility, does not call for onboarding.
    const Case cases[] = {
        {"no key", false, true, Status::denied, true, keyNeeded, true},
        {"trigger error", true, true, Status::denied, true, triggerBroken, true},
        {"microphone denied", true, false, Status::denied, true, microphoneDenied, true},
        {"microphone restricted", true, false, Status::restricted, true, microphoneDenied, true},
        {"microphone not asked yet", true, false, Status::notDetermined, true, QString(), false},
        {"no accessibility", true, false, Status::authorized, false, readyWithoutAccessibility, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppModelFixture f;
        if (!c.hasKey)
            f.secrets->items.clear();
        // The fakes must be set before startedModel(), because the start reads them and builds the
        // status from what it finds.
        f.keyboard.refusesKeyTap = c.triggerFails;
        f.microphone->status = c.microphone;
        f.accessibility->trusted = c.accessibility;
        AppModel &model = f.startedModel();
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_EQ(model.requiresOnboarding(), c.onboarding);
    }
}

TEST(AppModelServicesTest, FailedStartIsRetriedUntilItSucceeds)
{
    AppModelFixture f;
    f.keyboard.refusesKeyTap = true;
    AppModel &model = f.startedModel();
    EXPECT_EQ(model.triggerRegistrationError(), keyTapMissing);
    EXPECT_FALSE(model.property("hasStartedServices").toBool());
    // A failed start must leave no event source installed behind it, or the retry below would
    // begin with leftovers.
    EXPECT_EQ(f.keyboard.installedSourceCount(), 0);

    f.keyboard.refusesKeyTap = false;
    // The spy is created after the failed start, so its count covers just the change from needing
    // onboarding to not needing it.
    QSignalSpy onboarding(&model, &AppModel::requiresOnboardingChanged);
    model.startAppServices();
    EXPECT_EQ(model.triggerRegistrationError(), std::nullopt);
    EXPECT_TRUE(model.property("hasStartedServices").toBool());
    EXPECT_EQ(model.statusMessage(), QString());
    EXPECT_EQ(onboarding.count(), 1);
    EXPECT_FALSE(model.requiresOnboarding());

    // Started is final: nothing is read again.
    f.accessibility->trusted = false;
    // Accessibility is now off in the fake, but the model still says granted, which shows that
    // this call returned without asking again.
    model.startAppServices();
    EXPECT_TRUE(model.accessibilityPermissionGranted());
    EXPECT_EQ(model.statusMessage(), QString());
}

TEST(AppModelServicesTest, TriggerDoesNothingBeforeTheServicesStart)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    f.keyboard.sendGlobalFn(true);
    // Runs the event loop for a while, so that a recording started with a delay would show up here
    // instead of being missed.
    QTest::qWait(150);
    EXPECT_FALSE(model.isRecording());
    EXPECT_TRUE(f.recorderBackend->recorders.isEmpty());
}

TEST(AppModelServicesTest, PermissionsAndPanes)
{
    AppModelFixture f;
    f.accessibility->trusted = false;
    AppModel &model = f.makeModel();
    EXPECT_FALSE(model.accessibilityPermissionGranted());

    model.requestAccessibilityAccess();
    // The last recorded query is true when the user was to be prompted, as opposed to a silent
    // check.
    EXPECT_EQ(f.accessibility->trustQueries.last(), true);
    EXPECT_FALSE(model.accessibilityPermissionGranted());
    EXPECT_EQ(
        model.statusMessage(),
        QStringLiteral("Enable Accessibility for Zorvan, then quit and reopen the app if access does not update."));

    // The fake now grants trust as a result of the prompt, so the same request succeeds and the
    // earlier hint disappears from the status.
    f.accessibility->trustedAfterPrompt = true;
    model.requestAccessibilityAccess();
    EXPECT_TRUE(model.accessibilityPermissionGranted());
    EXPECT_EQ(model.statusMessage(), QString());
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // The first refresh finds the same state and must not signal. Then restricted is reported as
    // denied, which is one change and so one signal.
    QSignalSpy microphoneChanges(&model, &AppModel::microphonePermissionStateChanged);
    model.refreshPermissions(false);
    EXPECT_EQ(microphoneChanges.count(), 0);
    f.microphone->status = MicrophoneAuthorization::Status::restricted;
    model.refreshPermissions(false);
    EXPECT_EQ(model.microphonePermissionState(), AudioRecorder::PermissionState::denied);
    EXPECT_EQ(microphoneChanges.count(), 1);

    model.openSettingsPane(QStringLiteral("Privacy_Microphone"));
    // The pane name is passed on as the query part of the help page's address.
    EXPECT_EQ(f.workspace->openedURLs,
              QList<QUrl>{QUrl(QStringLiteral("file:///usr/share/zorvan/privacy-help.html?Privacy_Microphone"))});
}

TEST(AppModelServicesTest, ApiKeyLookupPrefersTheDraftThenTheCache)
{
    AppModelFixture f;
    AppModel &model = f.startedModel();
    // The draft was never saved, yet it is used for the request, trimmed of the spaces and line
    // break around it.
    model.setApiKeyDraft(QStringLiteral("  sk-draft \n"));
    f.scriptTranscription(QStringLiteral("One"));
    f.holdFn();
    f.releaseFn();
    ASSERT_TRUE(f.waitUntilIdle());
    EXPECT_EQ(f.transport->lastRequest().headerValue("Authorization"), QByteArray("Bearer sk-draft"));
    // With a usable draft, the store is never asked for the key itself; queries that don't ask for
    // the data are allowed.
    EXPECT_FALSE(f.secrets->findAskedForData.contains(true));

    // A blank draft counts as no draft, so the lookup falls through to the saved key.
    model.setApiKeyDraft(QStringLiteral("   "));
    // Two dictations are needed to show the cache: the first reads the store, and the second must
    // send the same key without a second read.
    for (int round = 0; round < 2; ++round) {
        f.scriptTranscription(QStringLiteral("Two"));
        f.holdFn();
        f.releaseFn();
        ASSERT_TRUE(f.waitUntilIdle());
        EXPECT_EQ(f.transport->lastRequest().headerValue("Authorization"),
                  QByteArray("Bearer ") + AppModelFixture::savedKey.toUtf8());
    }
    EXPECT_EQ(f.secrets->findAskedForData.count(true), 1) << "the key is read from the store once";
}

TEST(AppModelServicesTest, SaveAndClearTheKey)
{
    AppModelFixture f;
    f.secrets->items.clear();
    AppModel &model = f.makeModel();
    EXPECT_FALSE(model.hasStoredAPIKey());

    model.setApiKeyDraft(QStringLiteral(" sk-new "));
    model.saveAPIKey();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("API key saved to the keyring."));
    // The draft is emptied once the key is stored, and the flag in the defaults follows the store.
    EXPECT_EQ(model.apiKeyDraft(), QString());
    EXPECT_TRUE(model.hasStoredAPIKey());
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("hasStoredAPIKey")), true);
    const FakeSecretStore::Item *item =
        f.secrets->item(KeychainStore::defaultService, KeychainStore::defaultAPIKeyAccount);
    // Must be an ASSERT, since the next lines go through the pointer.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data, QByteArray("sk-new"));
    EXPECT_EQ(item->accessibility, SecretStore::Accessibility::afterFirstUnlock);

    // When removal fails the key is still there, so the model must go on saying that it has one.
    f.secrets->removeStatus = -25291;
    model.clearAPIKey();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Couldn't remove the saved API key."));
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(model.hasStoredAPIKey());

    f.secrets->removeStatus.reset();
    // Saving a blank draft means clearing: it takes the same path as clearAPIKey() and reports the
    // same removal.
    model.setApiKeyDraft(QStringLiteral("  "));
    model.saveAPIKey();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Saved API key removed."));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_FALSE(model.hasStoredAPIKey());
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("hasStoredAPIKey")), false);
    EXPECT_TRUE(f.secrets->items.empty());

    // A failed save keeps the draft, so the user can try again without pasting the key once more.
    f.secrets->addStatus = -25291;
    model.setApiKeyDraft(QStringLiteral("sk-other"));
    model.saveAPIKey();
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Couldn't save the API key."));
    EXPECT_EQ(model.apiKeyDraft(), QStringLiteral("sk-other"));
    EXPECT_FALSE(model.hasStoredAPIKey());
}

TEST(AppModelServicesTest, AKeyWithALineBreakInsideIsRefused)
{
    AppModelFixture f;
    AppModel &model = f.makeModel();
    // The three drafts break the line with LF, CR LF and U+2028. Trimming can't help with a break
    // in the middle.
    for (const char *draft : {"sk-abc\ndef", "sk-abc\r\ndef", "sk-abc\u2028def"}) {
        SCOPED_TRACE(draft);
        model.setApiKeyDraft(QString::fromUtf8(draft));
        model.saveAPIKey();
        EXPECT_EQ(model.errorMessage(),
                  QStringLiteral("The API key can't contain a line break. Paste it again as one line."));
        EXPECT_EQ(model.statusMessage(), QStringLiteral("Couldn't save the API key."));
        EXPECT_EQ(model.apiKeyDraft(), QString::fromUtf8(draft));
        // A refused draft must leave the key saved earlier untouched in the store.
        EXPECT_EQ(f.secrets->item(KeychainStore::defaultService, KeychainStore::defaultAPIKeyAccount)->data,
                  AppModelFixture::savedKey.toUtf8());
    }
    // Line breaks around the key are trimmed as before.
    model.setApiKeyDraft(QStringLiteral("\n sk-new \r\n"));
    model.saveAPIKey();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(f.secrets->item(KeychainStore::defaultService, KeychainStore::defaultAPIKeyAccount)->data,
              QByteArray("sk-new"));
}

TEST(AppModelServicesTest, AStartDuringADictationLeavesItsStatusAlone)
{
    AppModelFixture f;
    f.keyboard.refusesKeyTap = true; // every start fails, so every call does its work
    AppModel &model = f.startedModel();
    const QString startFailure = QStringLiteral(
        "Fn shortcut detection isn't available right now. Fix keyboard input monitoring and relaunch the app.");
    ASSERT_EQ(model.statusMessage(), startFailure);

    // Blocks until the coroutine has finished, so the recording state can be checked on the next
    // line. Calling it directly avoids the keyboard, whose key tap is refused here.
    QCoro::waitFor(model.globalPressToTalkBegan());
    ASSERT_TRUE(model.isRecording());
    const QString recording = model.statusMessage();
    // This start fails like the first one, but its failure text must not cover the recording
    // status.
    model.startAppServices();
    EXPECT_EQ(model.statusMessage(), recording);

    // Held on the worker thread until released, also when the test stops early.
    const auto replyMayCome = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the handler, so it stays alive for as long as the worker may read
    // it. The guard sets it on every way out of the test, including a failed ASSERT, because
    // otherwise the worker would loop forever.
    const auto release = qScopeGuard([replyMayCome] { *replyMayCome = true; });
    f.transport->enqueueHandler([replyMayCome](const HttpTransport::Request &) {
        while (!*replyMayCome)
            QThread::msleep(5);
        HttpTransport::Response response;
        response.statusCode = 200;
        response.body = R"({"text":"Hello"})";
        return response;
    });
    // Not waited for here: the reply is being held back, so waiting now would never end.
    auto finish = model.globalPressToTalkEnded();
    // Both conditions together mean that the request has reached the transport and the model is
    // waiting for the reply, which is the moment the next start must not disturb.
    ASSERT_TRUE(f.waitUntil([&] { return model.isBusy() && f.transport->requestCount() == 1; }));
    const QString processing = model.statusMessage();
    model.startAppServices();
    EXPECT_EQ(model.statusMessage(), processing);
    *replyMayCome = true;
    ASSERT_TRUE(f.waitUntilIdle());

    // Back at idle, the same failing start may write its message again.
    model.startAppServices();
    EXPECT_EQ(model.statusMessage(), startFailure);
}

TEST(AppModelServicesTest, StoredKeyFlagAtLaunchAndABlankItem)
{
    // A stored flag with no item stays true until the first lookup.
    AppModelFixture f;
    f.secrets->items.clear();
    f.defaults->setBool(QStringLiteral("hasStoredAPIKey"), true);
    AppModel &model = f.startedModel();
    EXPECT_TRUE(model.hasStoredAPIKey());
    // Holding Fn needs the key, and the lookup finds no item. That corrects both the model's flag
    // and the stored one.
    f.holdFn();
    EXPECT_FALSE(model.hasStoredAPIKey());
    EXPECT_EQ(f.defaults->boolValue(QStringLiteral("hasStoredAPIKey")), false);
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Add your OpenAI API key first."));

    // An item without the flag sets the flag; an item of white space is no key.
    AppModelFixture g;
    // The item exists, so launch sets the flag from its presence alone. Its content is read when
    // Fn is held, and then white space is treated as no key and the flag goes back to false.
    g.secrets->put(KeychainStore::defaultService, KeychainStore::defaultAPIKeyAccount, " \n ");
    AppModel &other = g.startedModel();
    EXPECT_TRUE(other.hasStoredAPIKey());
    EXPECT_EQ(g.defaults->boolValue(QStringLiteral("hasStoredAPIKey")), true);
    g.holdFn();
    EXPECT_FALSE(other.isRecording());
    EXPECT_FALSE(other.hasStoredAPIKey());
    EXPECT_EQ(other.statusMessage(), QStringLiteral("Couldn't start dictation from Fn."));

    // A store that cannot be asked leaves the stored flag as it is.
    AppModelFixture h;
    // A failing query says nothing about whether an item exists, so it must not be taken for "no
    // key" and wipe the flag.
    h.secrets->findStatus = -25291;
    h.defaults->setBool(QStringLiteral("hasStoredAPIKey"), true);
    EXPECT_TRUE(h.makeModel().hasStoredAPIKey());
}

} // namespace
