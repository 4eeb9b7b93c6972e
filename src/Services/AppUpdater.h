#pragma once

#include "Services/AppUpdateClient.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Workspace;
class QWidget;

// Owner of the application's own small updater: a user-initiated check reads
// the update feed and offers to open the download page of a newer release.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    // The updater proper: answers the check-for-updates action.
    class Controller : public QObject {
    public:
        Controller(AppUpdateClient client, std::shared_ptr<Workspace> workspace, QString currentVersion,
                   bool startingUpdater, QObject *parent = nullptr);

        // The user asked for a check: tells the outcome in a dialog. A check
        // that runs already is not started twice.
        void checkForUpdates();
        QCoro::Task<> checkForUpdatesTask();

        bool isStarted() const { return started; }
        bool isChecking() const { return checking; }

        // How the outcome is put to the user; replaced in tests.
        struct Presenter {
            // Returns whether the user wants the download page.
            std::function<bool(const AppUpdate &)> offerUpdate;
            std::function<void()> reportUpToDate;
            std::function<void(const QString &)> reportFailure;
        };
        Presenter presenter;
        static Presenter dialogPresenter();

    private:
        AppUpdateClient client;
        std::shared_ptr<Workspace> workspace;
        QString currentVersion;
        bool started;
        bool checking = false;
    };

    AppUpdater(AppUpdateClient client, std::shared_ptr<Workspace> workspace, bool startingUpdater,
               QObject *parent = nullptr);

    Controller &updaterController() const { return *controller; }

private:
    std::unique_ptr<Controller> controller;
};
