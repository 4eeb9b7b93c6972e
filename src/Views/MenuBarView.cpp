/*
 * Fills a menu with recent transcripts and two fixed commands, and carries those commands out
 * through the ApplicationShell. The whole menu is emptied and filled again on each change of the
 * transcripts, while the QMenu object stays the same, so a pointer from menu() remains good for
 * the life of the view.
 */
#include "Views/MenuBarView.h"

#include "Platform/ApplicationShell.h"
#include "Stores/AppModel.h"
#include "Views/RecentDictationMenuItem.h"

#include <QAction>
#include <QMenu>

MenuBarView::MenuBarView(AppModel &model, ApplicationShell &shell, std::function<void()> openWindow,
                         int maxRecentMenuEntries, QObject *parent)
    : QObject(parent), model(model), shell(shell), openWindow(std::move(openWindow)), maxEntries(maxRecentMenuEntries),
      recentMenu(new QMenu)
{
    recentMenu->setTitle(QStringLiteral("Zorvan"));
    recentMenu->setToolTipsVisible(true);
    connect(&model, &AppModel::recentTranscriptsChanged, this, &MenuBarView::rebuild);
    rebuild();
}

MenuBarView::~MenuBarView()
{
    // The menu is a widget and was created without a parent, so nothing else deletes it.
    delete recentMenu;
}

void MenuBarView::rebuild()
{
    // Also deletes the actions the menu owns, and their connections with them, so repeated
    // rebuilds do not pile up handlers.
    recentMenu->clear();
    recentMenu->addSection(QStringLiteral("Recent"));
    // Takes entries from the front in the model's order, or fewer if there are not enough. The
    // limit is raised to at least 0 because mid() reads a length of -1 as "all the rest".
    const auto transcripts = model.recentTranscripts().mid(0, std::max(0, maxEntries));
    if (transcripts.isEmpty()) {
        QAction *none = recentMenu->addAction(QStringLiteral("No recent dictations"));
        none->setEnabled(false);
    }
    for (const AppModel::TranscriptEntry &entry : transcripts) {
        const RecentDictationMenuItem item(entry);
        // The time stands in the menu's right-hand column, beside the title. An
        // ampersand of the transcript is shown as written, not taken as a mnemonic.
        QString title = item.titleText();
        // For example "Q&A" becomes "Q&&A", which the menu shows as "Q&A".
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction *action = recentMenu->addAction(title + QLatin1Char('\t') + item.timeText());
        action->setToolTip(item.timeText());
        // The entry is captured by value, since the list in this function is gone by the time of a
        // click.
        connect(action, &QAction::triggered, this, [this, entry] { model.copyTranscript(entry); });
    }
    recentMenu->addSeparator();
    connect(recentMenu->addAction(QStringLiteral("Open Zorvan")), &QAction::triggered, this, &MenuBarView::openZorvan);
    connect(recentMenu->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] { shell.terminate(); });
}

// Uses the first window that can become main and stops there. With no such window the callback is
// asked to open one, if it was given; calling an empty std::function would throw. The application
// is activated on both paths.
void MenuBarView::openZorvan()
{
    shell.setActivationPolicy(ApplicationShell::ActivationPolicy::regular);
    for (const auto &window : shell.windows()) {
        if (!window->canBecomeMain())
            continue;
        // A minimized window is restored before it is ordered to the front.
        if (window->isMiniaturized())
            window->deminiaturize();
        window->makeKeyAndOrderFront();
        shell.activate();
        return;
    }
    if (openWindow)
        openWindow();
    shell.activate();
}
