/*
 * Builds the main window around a ContentView and ties the model's start-up to its first
 * appearance. The constructor creates the content, keeps the title in step with it and fills the
 * menus. The first show event queues the model's services, and an accepted close emits closed()
 * for the owner to act on. Quitting is left to the callback passed in.
 */
#include "App/MainWindow.h"

#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/ContentView.h"
#include "Views/WideMessageBox.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTimer>

MainWindow::MainWindow(AppModel &model, AppUpdater &appUpdater, KeyValueStore &sceneStorage, std::function<void()> quit,
                       QWidget *parent)
    : QMainWindow(parent), model(model)
{
    setObjectName(QString::fromLatin1(windowId));
    setWindowTitle(QStringLiteral("Zorvan"));
    // An accepted close also deletes the window, so a pointer kept elsewhere must notice that, as
    // QPointer does.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(980, 700);
    content = new ContentView(model, appUpdater, sceneStorage);
    // The content's minimum; the menu bar comes on top of it.
    content->setMinimumSize(760, 540);
    setCentralWidget(content);
    // The page shown names the window, after the application's name.
    setWindowTitle(ContentView::windowTitle(content->navigationTitle()));
    // The signal covers later page changes only; the initial title had to be set by hand above.
    connect(content, &ContentView::navigationTitleChanged, this,
            [this](const QString &title) { setWindowTitle(ContentView::windowTitle(title)); });
    buildMenus(appUpdater, std::move(quit));
}

void MainWindow::buildMenus(AppUpdater &appUpdater, std::function<void()> quit)
{
    // The application menu: About, then the update check, then Quit. There is no New item.
    QMenu *application = menuBar()->addMenu(QStringLiteral("&Zorvan"));
    connect(application->addAction(QStringLiteral("About Zorvan")), &QAction::triggered, this, &MainWindow::showAbout);
    // With the updater as context object, the connection ends with it and the captured reference
    // is not used afterwards.
    connect(application->addAction(QStringLiteral("Check for Updates...")), &QAction::triggered, &appUpdater,
            [&appUpdater] { appUpdater.updaterController().checkForUpdates(); });
    application->addSeparator();
    QAction *quitAction = application->addAction(QStringLiteral("Quit Zorvan"));
    quitAction->setShortcut(QKeySequence::Quit);
    connect(quitAction, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit)
            quit();
    });

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction *closeAction = file->addAction(QStringLiteral("Close Window"));
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::showAbout()
{
    WideMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Zorvan"));
    box.setIconPixmap(QIcon(QStringLiteral(":/zorvan.svg")).pixmap(64, 64));
    box.setText(QStringLiteral("Zorvan"));
    box.setInformativeText(QStringLiteral("Version %1").arg(QStringLiteral(ZORVAN_VERSION)));
    box.exec();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events can repeat, so the flag lets only the first through. It belongs to this window:
    // one built after a close calls startAppServices() again on the same model.
    if (!startupTaskRan) {
        startupTaskRan = true;
        // Runs once control is back in the event loop. The model is the context, so closing the
        // window first does not cancel the call, but destroying the model does.
        QTimer::singleShot(0, &model, [model = &model] { model->startAppServices(); });
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The base class runs first because the event's accepted state is read right after it.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}
