// Pages of the main window, the tray menu and the shared components.
#include "Screenshots/ScreenshotRegistry.h"

#include "App/MainWindow.h"
#include "Platform/ApplicationShell.h"
#include "Platform/KeyValueStore.h"
#include "Stores/AppModel.h"
#include "Support/AppModelFixture.h"
#include "Support/AppTheme.h"
#include "Views/CapsuleButton.h"
#include "Views/ContentView.h"
#include "Views/DetailPage.h"
#include "Views/InlineNotice.h"
#include "Views/MenuBarExtra.h"
#include "Views/MenuBarView.h"
#include "Views/SettingsDivider.h"
#include "Views/SettingsRow.h"
#include "Views/SettingsSection.h"
#include "Views/SettingsSurface.h"
#include "Views/ShortcutBadge.h"
#include "Views/StatusPill.h"
#include "Views/ZorvanInputFieldStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// A first launch over a model of its own: no inserts, no transcripts, no
// keyboard language known, and a newer release reported by the feed.
class FirstLaunchHome : public QWidget {
public:
    explicit FirstLaunchHome(ScreenshotContext &context)
    {
        // Has to happen before startedModel(), so the model starts without a keyboard language
        // instead of losing it later.
        fixture.inputSources->source.reset();
        AppModel &model = fixture.startedModel();
        // Once for this check, once for the window's own when it comes on screen.
        for (int i = 0; i < 2; ++i)
            fixture.transport->enqueueJSON(200, R"({"version":"9.9.0","downloadUrl":"https://zorvan.app/download"})");
        // Blocks in a nested event loop until the check is finished, so the newer release is
        // already in the model when the window is built. It uses up the first of the two queued
        // answers.
        QCoro::waitFor(model.checkForAppUpdate());
        context.sceneStorage.setString(QString::fromLatin1(ContentView::selectionKey), QStringLiteral("home"));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        window = new MainWindow(model, context.appUpdater, context.sceneStorage, [] {});
        // Takes away the main window's window flags so that it is laid out and drawn inside this
        // widget.
        window->setParent(this, Qt::Widget);
        layout->addWidget(window);
    }
    // The window refers to the model inside fixture. Left to QWidget's destructor it would be
    // deleted after the members, so it is deleted here, while the model still exists. Deleting a
    // child also takes it off its parent's list, so it is not deleted twice.
    ~FirstLaunchHome() override { delete window; }

private:
    // A fixture of its own, not the context's, because that one is filled with the sample
    // dictations.
    AppModelFixture fixture;
    MainWindow *window = nullptr;
};

// Shows the context's shared model, so anything a page changes in it is seen by the pages drawn
// later. The section is written before the window is built, as the storage may still hold the one
// of the page before.
QWidget *mainWindowAt(ScreenshotContext &context, const QString &section)
{
    context.sceneStorage.setString(QString::fromLatin1(ContentView::selectionKey), section);
    return new MainWindow(context.fixture.model(), context.appUpdater, context.sceneStorage, [] {});
}

// Needs nothing from the context, since each text and state shown is fixed here. The rows appear
// in the order of the addContent calls, not in the order in which their widgets are created.
QWidget *componentGallery(ScreenshotContext &)
{
    auto *page = new DetailPage(QStringLiteral("Components"),
                                QStringLiteral("The shared card components in both appearances."), true, 760);
    auto *section = new SettingsSection(QStringLiteral("Cards and rows"),
                                        QStringLiteral("A section header with its detail line."), true);
    auto *surface = new SettingsSurface;
    // A row takes a single widget at its end, so several pills need a plain container with a
    // layout of its own. Its margins are zero because the row already places it. The two button
    // groups below are built the same way.
    auto *pills = new QWidget;
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    pillRow->addWidget(new StatusPill(QStringLiteral("Ready"), StatusPill::Tone::success));
    pillRow->addWidget(new StatusPill(QStringLiteral("Needs attention"), StatusPill::Tone::warning));
    pillRow->addWidget(new StatusPill(QStringLiteral("Asked on record"), StatusPill::Tone::active));
    surface->addContent(new SettingsRow(QStringLiteral("Status pills"), QStringLiteral("Success, warning and active."),
                                        Qt::AlignVCenter, pills));
    surface->addContent(new SettingsDivider);
    // std::nullopt stands for no detail line at all, which shows how a row looks with its title
    // alone.
    surface->addContent(new SettingsRow(QStringLiteral("A row without detail"), std::nullopt, Qt::AlignVCenter,
                                        new ShortcutBadge(QStringLiteral("Fn"), 64)));
    surface->addContent(new SettingsDivider);
    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    auto *help = new CapsuleButton(QStringLiteral("How to get an API key"), CapsuleButton::Kind::bordered);
    help->setSymbol(QStringLiteral("questionmark.circle"));
    buttonRow->addWidget(help);
    buttonRow->addWidget(new CapsuleButton(QStringLiteral("Save"), CapsuleButton::Kind::borderedProminent));
    auto *remove = new CapsuleButton(QStringLiteral("Clear"), CapsuleButton::Kind::bordered);
    // Set apart from the kind: this button stays a bordered capsule and is only marked as
    // destructive.
    remove->setDestructive(true);
    buttonRow->addWidget(remove);
    auto *disabledButtons = new QWidget;
    auto *disabledRow = new QHBoxLayout(disabledButtons);
    disabledRow->setContentsMargins(0, 0, 0, 0);
    disabledRow->setSpacing(8);
    // Covers both kinds in the disabled state. Save and Add share the prominent look, and Clear is
    // the bordered one.
    for (const auto &[text, kind] : {std::pair{QStringLiteral("Save"), CapsuleButton::Kind::borderedProminent},
                                     std::pair{QStringLiteral("Add"), CapsuleButton::Kind::borderedProminent},
                                     std::pair{QStringLiteral("Clear"), CapsuleButton::Kind::bordered}}) {
        auto *button = new CapsuleButton(text, kind);
        button->setEnabled(false);
        disabledRow->addWidget(button);
    }
    // Added before the enabled buttons although those were built first, so the disabled row stands
    // above them in the picture.
    surface->addContent(
        new SettingsRow(QStringLiteral("Disabled buttons"),
                        QStringLiteral("An empty draft's Save and Add, and a Clear with nothing to clear."),
                        Qt::AlignVCenter, disabledButtons));
    surface->addContent(new SettingsDivider);
    // The detail is long on purpose, to show the wrapping. The row is aligned at the top, where
    // the other rows are centred, so the buttons stay level with the title when the detail takes
    // several lines.
    surface->addContent(new SettingsRow(
        QStringLiteral("Buttons"),
        QStringLiteral("Bordered, prominent and destructive capsules in the small size used inside cards. A long "
                       "detail wraps onto further lines instead of being cut."),
        Qt::AlignTop, buttons));
    surface->addContent(new SettingsDivider);
    // The field is left empty, so the picture shows the placeholder. Password mode hides only
    // typed text, not the placeholder.
    auto *field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("sk-..."));
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumWidth(240);
    zorvanInputFieldStyle(field);
    surface->addContent(new SettingsRow(QStringLiteral("Input field"), QStringLiteral("The framed field style."),
                                        Qt::AlignVCenter, field));
    surface->addContent(new SettingsDivider);
    surface->addContent(new InlineNotice(
        QStringLiteral("Zorvan needs keyboard monitoring permission to use Fn and Fn + Space outside this window. "
                       "Give your user access to the keyboard devices and to uinput, then reopen Zorvan.")));
    section->addContent(surface);
    page->addContent(section);
    // The stretch takes up the height left below the section, so the cards keep their natural
    // height at the top of the page.
    page->contentLayout()->addStretch(1);
    return page;
}

// The tray menu as it drops down, drawn inside a frame of its own size.
QWidget *trayMenu(ScreenshotContext &context)
{
    auto *view = new MenuBarView(
        context.fixture.model(), context.shell, [] {}, 5);
    QMenu *menu = view->menu();
    // The style has to be applied before the menu is measured, or its size would be worked out
    // without the final fonts and margins.
    menu->ensurePolished();
    menu->adjustSize();
    auto *holder = new QWidget;
    // The view goes under the holder together with its menu, so it lives as long as the menu is
    // shown and the tool has only the holder to delete.
    view->setParent(holder);
    // A menu is normally a popup window of its own, which a grab of the holder would not include.
    // Qt::Widget turns it into a plain child.
    menu->setParent(holder, Qt::Widget);
    menu->move(0, 0);
    // The page is registered without a size, so the holder's size here is the size of the picture.
    // Holder and menu take the same size hint, which leaves no border around the menu.
    holder->resize(menu->sizeHint());
    menu->resize(menu->sizeHint());
    // setParent leaves a widget hidden, so the menu has to be shown again. It becomes visible
    // together with the holder when the tool shows that.
    menu->show();
    return holder;
}

// The tray icon, idle and recording, at the sizes panels ask for, on a light
// and on a dark panel.
QWidget *trayIcons(ScreenshotContext &)
{
    auto *holder = new QWidget;
    auto *panels = new QVBoxLayout(holder);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    for (const QColor &panelColor : {QColor(236, 236, 238), QColor(34, 34, 37)}) {
        auto *panel = new QWidget;
        // A plain child widget does not paint a background unless told to. The Window colour set
        // below is then used for the fill, and as it is set on the panel itself, both panels look
        // the same in the light and in the dark round.
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, panelColor);
        panel->setPalette(palette);
        auto *icons = new QHBoxLayout(panel);
        // The tallest icon is 32 pixels, so with 6 above and below a panel is 44 high, and the two
        // panels fill the 88 pixels the page is registered with.
        icons->setContentsMargins(12, 6, 12, 6);
        icons->setSpacing(14);
        for (bool recording : {false, true}) {
            // Four sizes in two states give eight icons on each panel, first the idle ones and
            // then the recording ones.
            for (int size : {16, 22, 24, 32}) {
                auto *icon = new QLabel;
                // The icon is asked for each size separately, and the label shows the pixmap as it
                // comes, without scaling it.
                icon->setPixmap(MenuBarExtra::trayIcon(recording).pixmap(size));
                icons->addWidget(icon, 0, Qt::AlignVCenter);
            }
            icons->addSpacing(18);
        }
        // Keeps the icons together at the left when the panel is wider than they need.
        icons->addStretch(1);
        panels->addWidget(panel);
    }
    // A natural size for the holder on its own. In the tool the registered 420 by 88 is applied
    // afterwards and replaces it.
    holder->resize(holder->sizeHint());
    return holder;
}

// The first three pages share one builder and differ only in size, to show how the same content
// fits a tall, a normal and a small window. The tray menu has no size because its builder sets
// one.
const ScreenshotRegistry::Registration shellPages({
    {QStringLiteral("home"), QSize(980, 1180), [](ScreenshotContext &c) { return mainWindowAt(c, "home"); }},
    {QStringLiteral("home-window"), QSize(980, 700), [](ScreenshotContext &c) { return mainWindowAt(c, "home"); }},
    {QStringLiteral("home-minimum"), QSize(760, 540), [](ScreenshotContext &c) { return mainWindowAt(c, "home"); }},
    {QStringLiteral("home-first-launch"), QSize(980, 900),
     [](ScreenshotContext &c) -> QWidget * { return new FirstLaunchHome(c); }},
    {QStringLiteral("components"), QSize(820, 640), componentGallery},
    {QStringLiteral("tray-menu"), QSize(), trayMenu},
    {QStringLiteral("tray-icon"), QSize(420, 88), trayIcons},
});

} // namespace
