/*
 * Scripts the running applications and URL opening that code under test sees: a test places an
 * application in front, chooses whether activation and opening succeed, and afterwards reads the
 * counts and URLs.
 */
#pragma once

#include "Platform/Workspace.h"

#include <QList>

class FakeRunningApplication : public RunningApplication {
public:
    FakeRunningApplication(qint64 pid = 4242, std::optional<QString> name = QStringLiteral("TextEdit"))
        : pid(pid), name(std::move(name))
    {
    }
    qint64 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }
    bool activate() override
    {
        ++activationCount;
        if (activationResults.isEmpty())
            return activates;
        // With results {false} and activates true, the first call returns false and the following
        // ones true.
        return activationResults.takeFirst();
    }
    bool isTerminated() const override { return terminated; }

    qint64 pid;
    std::optional<QString> name;
    bool activates = true;
    QList<bool> activationResults; // consumed first, then `activates`
    bool terminated = false;
    int activationCount = 0;
};

class FakeWorkspace : public Workspace {
public:
    std::shared_ptr<RunningApplication> frontmostApplication() override { return frontmost; }
    bool openURL(const QUrl &url) override
    {
        // Recorded even when opening is set to fail.
        openedURLs.append(url);
        return opens;
    }

    // Null until a test sets it, which stands for no application in front.
    std::shared_ptr<RunningApplication> frontmost;
    QList<QUrl> openedURLs;
    bool opens = true;
};
