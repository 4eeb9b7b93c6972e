/*
 * Wires the recorder, API client, key store, Fn monitor and update client around the given
 * adapters and hands them to a new AppModel. Objects are shared where two users need the same one:
 * the microphone authorization goes to the recorder and the model, the transport to the API client
 * and the update client.
 */
#pragma once

#include "App/ZorvanApp.h"
#include "Platform/Linux/GStreamerAudioRecorderBackend.h"
#include "Platform/Linux/GStreamerMicrophoneAuthorization.h"
#include "Platform/Linux/PosixPrivateFiles.h"
#include "Services/AppUpdateClient.h"
#include "Services/AudioRecorder.h"
#include "Services/GlobalPushToTalkMonitor.h"
#include "Services/InputSourceLanguageDetector.h"
#include "Services/KeychainStore.h"
#include "Services/OpenAIClient.h"
#include "Services/TextInsertionService.h"
#include "Stores/AppModel.h"
#include "Support/SystemClock.h"

#include <QDir>
#include <QString>
#include <QUrl>
#include <memory>

// The composition root's object graph on the desktop adapters in `platform`,
// with `keyboard` for Fn, the test stack's speech sink as microphone,
// recordings in `home` and the web API at `server`.
inline std::unique_ptr<AppModel> makeDictationModel(const ZorvanApp::Platform &platform, KeyboardEventSource &keyboard,
                                                    std::shared_ptr<KeyValueStore> keyValueStore,
                                                    std::shared_ptr<HttpTransport> transport, const QUrl &server,
                                                    const QUrl &updateFeed, const QString &home)
{
    // A PulseAudio sink's monitor source delivers what is played into the sink, so speech sent to
    // vsink is what the recorder hears.
    const QString speechDevice = QStringLiteral("vsink.monitor");
    auto microphoneAuthorization = std::make_shared<GStreamerMicrophoneAuthorization>(speechDevice);
    auto audioRecorder =
        std::make_shared<AudioRecorder>(std::make_shared<GStreamerAudioRecorderBackend>(speechDevice),
                                        microphoneAuthorization, std::make_shared<PosixPrivateFiles>(), home);
    auto openAIClient =
        std::make_shared<OpenAIClient>(QString::fromLatin1(ZorvanApp::polishModel),
                                       QString::fromLatin1(ZorvanApp::translationModel), transport, server);
    auto keychainStore = std::make_shared<KeychainStore>(platform.secretStore, KeychainStore::defaultService,
                                                         KeychainStore::defaultAPIKeyAccount);
    // The workspace is dereferenced here, so `platform` must already hold one. The keyboard source
    // comes in by reference and stays owned by the caller, who has to keep it alive while the
    // model is in use.
    auto monitor = std::make_shared<GlobalPushToTalkMonitor>(GlobalPushToTalkMonitor::Shortcut::holdFn, keyboard,
                                                             *platform.workspace);
    auto appUpdateClient = std::make_shared<AppUpdateClient>(updateFeed, transport);
    // The values are matched by position, so their order has to follow the declaration of
    // Environment.
    AppModel::Environment environment{keyValueStore,
                                      platform.workspace,
                                      platform.accessibility,
                                      microphoneAuthorization,
                                      platform.pasteboard,
                                      platform.inputSourceProvider,
                                      std::make_shared<SystemClock>(),
                                      QUrl::fromLocalFile(QDir(home).filePath(QStringLiteral("privacy-help.html")))};
    // The language detector gets a bare pointer and does not keep the input source provider alive
    // through it; the owning pointer is the one in `platform`, which is also passed on in the
    // environment. Insertion uses the same accessibility and pasteboard adapters as the model.
    return std::make_unique<AppModel>(
        audioRecorder, openAIClient, keychainStore, monitor,
        std::make_shared<TextInsertionService>(platform.accessibility, platform.pasteboard, platform.keyEventPoster),
        std::make_shared<InputSourceLanguageDetector>(platform.inputSourceProvider.get()), appUpdateClient,
        environment);
}
