/*
 * Ties together the main window's navigation, permission checks and onboarding sheet. A selection
 * is written to the scene storage first, and the sidebar and page are then set from the stored
 * text. Appearance, activation and a timer each refresh permissions and then offer onboarding if
 * it is needed. isOnboardingPresented holds the wanted state of the sheet: code changes that flag
 * and calls syncSheet(), which makes the dialog match it.
 */
#include "Views/ContentView.h"

#include "Platform/KeyValueStore.h"
#include "Services/AppUpdater.h"
#include "Stores/AppModel.h"
#include "Support/AppTheme.h"
#include "Views/DetailPage.h"
#include "Views/DictionaryView.h"
#include "Views/HomeView.h"
#include "Views/OnboardingSheetView.h"
#include "Views/SettingsView.h"
#include "Views/SidebarView.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWindow>

ContentView::ContentView(AppModel &model, AppUpdater &appUpdater, KeyValueStore &sceneStorage, QWidget *parent)
    : QWidget(parent), model(model), appUpdater(appUpdater), sceneStorage(sceneStorage)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    sidebarView = new SidebarView;
    sidebarView->setMinimumWidth(176);
    sidebarView->setMaximumWidth(220);
    split->addWidget(sidebarView);

    detailHost = new QWidget;
    auto *detailLayout = new QVBoxLayout(detailHost);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detailHost);
    // Extra width from a window resize goes to the page; the sidebar stays between 176 and 220.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({196, 10000});
    layout->addWidget(split);

    connect(sidebarView, &SidebarView::selectionRequested, this,
            [this](std::optional<AppSection> section) { setSelection(section); });
    sidebarView->setSelection(selection());
    // Emits navigationTitleChanged before anyone can have connected, so the owner has to read
    // navigationTitle() once for the first title.
    showDetailView();

    lastRequiresOnboarding = model.requiresOnboarding();
    connect(&model, &AppModel::requiresOnboardingChanged, this, &ContentView::requiresOnboardingChanged);

    lastPollKey = pollKey();
    // The key joins two model states, so either signal can arrive without changing it: if the
    // microphone is already denied when a trigger error appears, the key stays true and the timer
    // keeps its rhythm. Before the first appearance the key is only recorded; handleAppearance()
    // starts the poll.
    auto pollKeyMayHaveChanged = [this] {
        const bool key = pollKey();
        if (key == lastPollKey)
            return;
        lastPollKey = key;
        if (hasAppeared)
            restartPermissionPoll();
    };
    connect(&model, &AppModel::microphonePermissionStateChanged, this, pollKeyMayHaveChanged);
    connect(&model, &AppModel::triggerRegistrationErrorChanged, this, pollKeyMayHaveChanged);
    pollTimer.setInterval(permissionPollInterval);
    connect(&pollTimer, &QTimer::timeout, this, &ContentView::permissionPollPass);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            handleDidBecomeActive();
    });
}

ContentView::~ContentView()
{
    // The sheet is built on window(), not on this view, so it is deleted here to keep it from
    // outliving the view. The QPointer is null if the dialog has already gone.
    if (sheet)
        delete sheet.data();
}

QString ContentView::selectionRawValue() const
{
    return sceneStorage.stringValue(QString::fromLatin1(selectionKey)).value_or(QStringLiteral("home"));
}

std::optional<AppSection> ContentView::selection() const
{
    const QString raw = selectionRawValue();
    if (raw == QLatin1String("dictionary"))
        return AppSection(AppSection::dictionary);
    if (raw == QLatin1String("settings"))
        return AppSection(AppSection::settings);
    // Unknown stored text falls back to home, as a missing entry does, so the result always holds
    // a section.
    return AppSection(AppSection::home);
}

void ContentView::setSelection(std::optional<AppSection> section)
{
    const QString raw = section ? section->rawValue() : QStringLiteral("home");
    // Compared before the write, because selectionRawValue() reads the stored text back. Choosing
    // the current section again keeps its page and that page's state.
    const bool changed = raw != selectionRawValue();
    sceneStorage.setString(QString::fromLatin1(selectionKey), raw);
    // Set even without a change, so a request for no section puts the sidebar back on home.
    sidebarView->setSelection(selection());
    if (changed)
        showDetailView();
}

QWidget *ContentView::makeDetailView(const QString &rawValue)
{
    if (rawValue == QLatin1String("dictionary"))
        return new DictionaryView(model);
    if (rawValue == QLatin1String("settings"))
        return new SettingsView(model);
    return new HomeView(model, appUpdater);
}

void ContentView::showDetailView()
{
    // A page is built anew each time its section is shown, with its own fresh state.
    if (detail) {
        detailHost->layout()->removeWidget(detail);
        // Deferred deletion lets any handler of the old page that is still running return first.
        detail->deleteLater();
    }
    detail = makeDetailView(selectionRawValue());
    detailHost->layout()->addWidget(detail);
    Q_EMIT navigationTitleChanged(navigationTitle());
}

QString ContentView::navigationTitle() const
{
    auto *page = qobject_cast<DetailPage *>(detail);
    if (!page && detail)
        page = detail->findChild<DetailPage *>();
    return page ? page->title() : QString();
}

QString ContentView::windowTitle(const QString &navigationTitle)
{
    const QString name = QStringLiteral("Zorvan");
    if (navigationTitle.isEmpty() || navigationTitle == name)
        return name;
    return navigationTitle + QStringLiteral(" \u2014 ") + name;
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window, and do not count as an appearance.
    if (!event->spontaneous())
        handleAppearance();
}

void ContentView::handleAppearance()
{
    model.refreshPermissions(true);
    checkForAppUpdate();
    presentOnboardingIfNeeded();
    // Later appearances refresh the state above but leave the poll timer alone.
    if (!hasAppeared) {
        hasAppeared = true;
        lastPollKey = pollKey();
        restartPermissionPoll();
    }
}

void ContentView::handleDidBecomeActive()
{
    model.refreshPermissions(true);
    checkForAppUpdate();
    if (model.triggerRegistrationError())
        model.startAppServices();
    presentOnboardingIfNeeded();
}

void ContentView::checkForAppUpdate()
{
    // Not tied to the window: a check outlives it.
    // The task is eager: it runs to its first suspension now and finishes on its own.
    QCoro::Task<> check = model.checkForAppUpdate();
    (void)check;
}

void ContentView::presentOnboardingIfNeeded()
{
    if (model.requiresOnboarding() && !hasDismissedOnboardingForSession) {
        isOnboardingPresented = true;
        syncSheet();
    }
}

void ContentView::setOnboardingPresentation(bool value)
{
    // Closing the sheet while setup is incomplete counts as a dismissal, which keeps the poll and
    // later activations from bringing it back.
    if (!value && model.requiresOnboarding())
        hasDismissedOnboardingForSession = true;
    isOnboardingPresented = value;
    syncSheet();
}

void ContentView::requiresOnboardingChanged()
{
    const bool required = model.requiresOnboarding();
    if (required == lastRequiresOnboarding)
        return;
    lastRequiresOnboarding = required;
    if (!required) {
        isOnboardingPresented = false;
        // Once setup is complete the dismissal is forgotten, so a requirement lost later can
        // present the sheet again at the next check.
        hasDismissedOnboardingForSession = false;
        syncSheet();
    }
}

void ContentView::syncSheet()
{
    if (isOnboardingPresented) {
        if (!sheet) {
            QDialog *dialog = new OnboardingSheetView(model, window());
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            sheet = dialog;
            // Any way the sheet closes writes false through the binding.
            connect(dialog, &QDialog::finished, this, [this, dialog] {
                // No sheet left to follow the window.
                window()->removeEventFilter(this);
                if (sheet == dialog) {
                    // Cleared before the flag is written, so the syncSheet() that follows finds no
                    // sheet to close a second time.
                    sheet = nullptr;
                    if (isOnboardingPresented)
                        setOnboardingPresentation(false);
                }
            });
        }
        // Also a sheet that waited for its window to come on screen.
        openSheetOnceWindowIsUp();
    } else if (sheet) {
        QDialog *dialog = sheet;
        // Cleared first because close() emits finished at once: the handler then sees that this
        // dialog is no longer current and writes nothing back.
        sheet = nullptr;
        if (dialog->isVisible())
            dialog->close();
        else
            dialog->deleteLater();
    }
}

void ContentView::openSheetOnceWindowIsUp()
{
    if (!sheet || sheet->isVisible() || !isVisible())
        return;
    // A sheet mapped before the window manager has taken on its window is
    // stacked as a window of its own, below the window it blocks, and placed
    // without the window's position: wait until the window is on screen.
    QWindow *handle = window()->windowHandle();
    if (handle && !handle->isExposed()) {
        // While the window is not exposed, the filter waits for its Expose event, and
        // eventFilter() then calls this method again.
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
        return;
    }
    sheet->open();
    // The window manager may still be placing the window: the sheet follows it.
    if (window() != this) {
        window()->removeEventFilter(this);
        window()->installEventFilter(this);
    }
    centreSheet();
}

void ContentView::centreSheet()
{
    if (!sheet || !sheet->isVisible())
        return;
    // Over the middle of the window, at the height the sheet took on showing.
    const QRect host = window()->geometry();
    // For a 1000x700 window at (100, 100), center() is (599, 449), so a 500x400 sheet goes to
    // (349, 249).
    sheet->setGeometry(QRect(host.center() - QPoint(sheet->width() / 2, sheet->height() / 2), sheet->size()));
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centreSheet();
    if (event->type() == QEvent::Expose) {
        auto *handle = qobject_cast<QWindow *>(watched);
        // An Expose event is also sent when a window stops being visible, hence the check.
        if (handle && handle->isExposed()) {
            handle->removeEventFilter(this);
            openSheetOnceWindowIsUp();
        }
    }
    // Events are only observed here and still reach their targets.
    return QWidget::eventFilter(watched, event);
}

bool ContentView::pollKey() const
{
    return model.microphonePermissionState() == AudioRecorder::PermissionState::denied ||
           model.triggerRegistrationError().has_value();
}

void ContentView::restartPermissionPoll()
{
    pollTimer.stop();
    pollRunning = false;
    if (!pollKey())
        return;
    pollRunning = true;
    permissionPollPass();
    // The pass above can change the model, whose signals may re-enter this method and end the
    // poll; the timer must then stay stopped.
    if (pollRunning)
        pollTimer.start();
}

void ContentView::permissionPollPass()
{
    model.refreshPermissions(false);
    // Retries the services for as long as the trigger error lasts; success clears the poll key
    // through the model's signal unless the microphone is denied.
    if (model.triggerRegistrationError())
        model.startAppServices();
    presentOnboardingIfNeeded();
}
