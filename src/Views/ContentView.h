#pragma once

#include "Models/AppSection.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

class AppModel;
class AppUpdater;
class KeyValueStore;
class QDialog;
class QSplitter;
class SidebarView;

// The root of the main window: the sidebar and the page of the selected
// section. Keeps permissions and the update check fresh while the window
// exists, retries the trigger installation, and presents the onboarding
// sheet while setup is incomplete.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *selectionKey = "content.selection";
    static constexpr std::chrono::milliseconds permissionPollInterval{60'000};

    ContentView(AppModel &model, AppUpdater &appUpdater, KeyValueStore &sceneStorage, QWidget *parent = nullptr);
    ~ContentView() override;

    // The selection as the sidebar sees it, over the stored raw text.
    std::optional<AppSection> selection() const;
    void setSelection(std::optional<AppSection> section);

    // The sheet's two-way binding.
    bool onboardingPresentation() const { return isOnboardingPresented; }
    void setOnboardingPresentation(bool value);
    bool hasDismissedOnboarding() const { return hasDismissedOnboardingForSession; }

    // The shown page's navigation title, and the window title made of it; the
    // window keeps the application's name so it is still found by it.
    QString navigationTitle() const;
    static QString windowTitle(const QString &navigationTitle);

    bool isPermissionPollRunning() const { return pollRunning; }
    QWidget *detailView() const { return detail; }
    SidebarView *sidebar() const { return sidebarView; }
    QDialog *onboardingSheet() const { return sheet; }

    // What the window runs when it comes on screen and when the application
    // becomes active; public so the application and tests can drive them.
    void handleAppearance();
    void handleDidBecomeActive();

Q_SIGNALS:
    void navigationTitleChanged(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString selectionRawValue() const;
    QWidget *makeDetailView(const QString &rawValue);
    void showDetailView();
    void presentOnboardingIfNeeded();
    void requiresOnboardingChanged();
    void syncSheet();
    void openSheetOnceWindowIsUp();
    void centreSheet();
    bool pollKey() const;
    void restartPermissionPoll();
    void permissionPollPass();
    void checkForAppUpdate();

    AppModel &model;
    AppUpdater &appUpdater;
    KeyValueStore &sceneStorage;

    bool isOnboardingPresented = false;
    bool hasDismissedOnboardingForSession = false;
    bool lastRequiresOnboarding = false;
    bool lastPollKey = false;
    bool pollRunning = false;
    bool hasAppeared = false;

    QSplitter *split = nullptr;
    SidebarView *sidebarView = nullptr;
    QWidget *detailHost = nullptr;
    QWidget *detail = nullptr;
    QPointer<QDialog> sheet;
    QTimer pollTimer;
};
