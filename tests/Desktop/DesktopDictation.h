#pragma once

#include "Desktop/DesktopStack.h"
#include "E2E/DictationFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Whole dictations on the adapters the composition root picks for the desktop
// the stack runs.
class DesktopDictationTest : public DictationFixture {
protected:
    // Picks the platform and builds the model; call after the compositor check.
    void setUpPlatform()
    {
        ASSERT_FALSE(speechFile.isEmpty()) << "espeak-ng, sox and paplay are needed";
        ASSERT_TRUE(home.isValid());
        platform = ZorvanApp::linuxPlatform();
        ASSERT_TRUE(platform.accessibility->isProcessTrusted(true));
        server = std::make_unique<FakeOpenAIServer>(transcriptionReply());
        ASSERT_NE(server->port, 0);
        buildModel(server->address());
    }

    // The window is shown, focused and the workspace's application in front; its name there.
    ::testing::AssertionResult inFront(WaylandWindow &window, QString &name)
    {
        if (!window.waitUntilActive())
            return ::testing::AssertionFailure() << "never active: " << window.lines().join(' ').toStdString();
        std::shared_ptr<RunningApplication> front;
        if (!waitUntil([&] {
                front = platform.workspace->frontmostApplication();
                return front && front->processIdentifier() == window.pid();
            }))
            return ::testing::AssertionFailure() << "not the application in front";
        name = front->localizedName().value_or(QStringLiteral("the target app"));
        return ::testing::AssertionSuccess();
    }

    // A dictation into a native GTK entry, typed through accessibility and
    // auto-copied: clipboardText reads the clipboard as another client does.
    void dictateIntoAnAccessibleEntry(const std::function<QByteArray()> &clipboardText)
    {
        WaylandWindow target(QStringLiteral("entry"), QStringLiteral("Zorvan accessible target"));
        QString name;
        ASSERT_TRUE(inFront(target, name));

        ASSERT_TRUE(dictate());

        EXPECT_EQ(model->statusMessage(),
                  QStringLiteral("Transcript inserted into ") + name + QStringLiteral(" and copied to the clipboard."));
        EXPECT_TRUE(target.waitForLine(QStringLiteral("text:") + transcript))
            << target.lines().join('\n').toStdString();
        EXPECT_EQ(clipboardText(), transcript.toUtf8());
        EXPECT_EQ(server->requestCount(), 1);
    }

    std::unique_ptr<FakeOpenAIServer> server;
};
