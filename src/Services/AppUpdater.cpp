/*
 * Runs a user-requested update check and shows its outcome. The controller awaits the client's
 * answer, then calls one of three presenter callbacks: offer the update, report being up to date,
 * or report a failure. When the user accepts an offer, the download page is opened through the
 * workspace. By default the callbacks are modal message boxes, and AppUpdater itself just owns the
 * controller.
 */
#include "Services/AppUpdater.h"

#include "Platform/PlatformError.h"
#include "Platform/Workspace.h"
#include "Support/ZorvanError.h"
#include "Views/WideMessageBox.h"

#include <QApplication>
#include <QPushButton>

AppUpdater::Controller::Controller(AppUpdateClient client, std::shared_ptr<Workspace> workspace, QString currentVersion,
                                   bool startingUpdater, QObject *parent)
    : QObject(parent), presenter(dialogPresenter()), client(std::move(client)), workspace(std::move(workspace)),
      currentVersion(std::move(currentVersion)), started(startingUpdater)
{
}

void AppUpdater::Controller::checkForUpdates()
{
    // The task is eager: it runs to its first suspension now and finishes on its own.
    QCoro::Task<> check = checkForUpdatesTask();
    (void)check;
}

QCoro::Task<> AppUpdater::Controller::checkForUpdatesTask()
{
    // The flag is set before the first suspension, so a second request made while the feed is
    // loading returns here without a dialog.
    if (!started || checking)
        co_return;
    checking = true;
    std::optional<AppUpdate> update;
    QString failure;
    try {
        // Made apart from the co_await: g++ 12 can destroy a temporary inside a
        // co_await expression twice.
        QCoro::Task<std::optional<AppUpdate>> request = client.availableUpdate(currentVersion);
        update = co_await std::move(request);
    } catch (const ZorvanError &error) {
        failure = error.errorDescription();
    } catch (const std::exception &error) {
        // A PlatformError from the transport arrives here; its what() holds the platform's message
        // as UTF-8.
        failure = QString::fromUtf8(error.what());
    }
    // Cleared on success and failure alike, and before any dialog, so isChecking() is already
    // false while the user reads the result.
    checking = false;
    if (!failure.isEmpty()) {
        presenter.reportFailure(failure);
        co_return;
    }
    if (!update) {
        presenter.reportUpToDate();
        co_return;
    }
    // The feed is outside input: only web pages are opened from it.
    if (presenter.offerUpdate(*update) && AppUpdate::isWebPage(update->downloadUrl) && workspace)
        workspace->openURL(update->downloadUrl);
}

// The callbacks capture nothing, so they stay valid independently of the controller. Each one
// blocks in exec() until its box is closed.
AppUpdater::Controller::Presenter AppUpdater::Controller::dialogPresenter()
{
    Presenter presenter;
    presenter.offerUpdate = [](const AppUpdate &update) {
        WideMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Software Update"));
        box.setText(QStringLiteral("A new version of Zorvan is available."));
        // Passing both values to one arg() call fills the placeholders in a single pass, so a "%2"
        // inside the feed's version text is not replaced.
        box.setInformativeText(QStringLiteral("Zorvan %1 is now available; you have %2. Open the download page?")
                                   .arg(update.version, QStringLiteral(ZORVAN_VERSION)));
        QPushButton *download = box.addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        box.setDefaultButton(download);
        box.exec();
        // Choosing Later or dismissing the box leaves a different clicked button, which counts as
        // declining.
        return box.clickedButton() == download;
    };
    presenter.reportUpToDate = [] {
        WideMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Software Update"));
        box.setText(QStringLiteral("You're up to date!"));
        box.setInformativeText(
            QStringLiteral("Zorvan %1 is currently the newest version available.").arg(QStringLiteral(ZORVAN_VERSION)));
        box.exec();
    };
    presenter.reportFailure = [](const QString &message) {
        WideMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Software Update"));
        box.setText(QStringLiteral("Zorvan could not check for updates."));
        box.setInformativeText(message);
        box.exec();
    };
    return presenter;
}

// The controller gets no QObject parent because the unique_ptr owns it; a parent would be a second
// owner. It compares against the same ZORVAN_VERSION that the dialogs show.
AppUpdater::AppUpdater(AppUpdateClient client, std::shared_ptr<Workspace> workspace, bool startingUpdater,
                       QObject *parent)
    : QObject(parent), controller(std::make_unique<Controller>(std::move(client), std::move(workspace),
                                                               QStringLiteral(ZORVAN_VERSION), startingUpdater))
{
}
